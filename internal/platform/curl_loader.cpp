// libcurl, loaded on first use. Most commands never talk to the service, and linking libcurl
// made every start map and relocate it and the thirty-odd libraries it needs; here qen
// defines the libcurl functions it calls, and the first call opens libcurl.so.4 and forwards
// every call to it. When libcurl cannot be opened, handles come back empty and the first URL
// check fails with one line that says why, through the transport's usual error path.

// The type-checking macros of curl.h would rewrite the definitions below.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <string>

namespace {

// The functions looked up, as a list applied to a macro that declares or resolves each.
// clang-format off
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage)
#define QEN_CURL_FUNCTIONS(X) \
  X(curl_global_init) \
  X(curl_global_cleanup) \
  X(curl_easy_init) \
  X(curl_easy_setopt) \
  X(curl_easy_getinfo) \
  X(curl_easy_perform) \
  X(curl_easy_cleanup) \
  X(curl_easy_reset) \
  X(curl_easy_strerror) \
  X(curl_free) \
  X(curl_multi_init) \
  X(curl_multi_add_handle) \
  X(curl_multi_remove_handle) \
  X(curl_multi_perform) \
  X(curl_multi_poll) \
  X(curl_multi_wait) \
  X(curl_multi_wakeup) \
  X(curl_multi_info_read) \
  X(curl_multi_cleanup) \
  X(curl_multi_strerror) \
  X(curl_multi_setopt) \
  X(curl_share_init) \
  X(curl_share_setopt) \
  X(curl_share_cleanup) \
  X(curl_share_strerror) \
  X(curl_slist_append) \
  X(curl_slist_free_all) \
  X(curl_url) \
  X(curl_url_cleanup) \
  X(curl_url_set) \
  X(curl_url_get) \
  X(curl_url_strerror)
// clang-format on

struct Library {
  // Empty when every function was found.
  std::string error;
  // NOLINTBEGIN(bugprone-macro-parentheses): `name` is a member and a function name here.
#define QEN_CURL_POINTER(name) decltype(&::name) name = nullptr;
  QEN_CURL_FUNCTIONS(QEN_CURL_POINTER)
#undef QEN_CURL_POINTER
  // NOLINTEND(bugprone-macro-parentheses)
};

constexpr const char* kLibrary = "libcurl.so.4";

Library open() {
  Library lib;
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    lib.error = std::string("cannot load the network library ") + kLibrary + ": " +
                (why != nullptr ? why : "unknown error");
    return lib;
  }
// NOLINTBEGIN(bugprone-macro-parentheses): `name` is a member and a function name here.
#define QEN_CURL_RESOLVE(name)                                                      \
  lib.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));             \
  if (lib.name == nullptr && lib.error.empty()) {                                   \
    lib.error = std::string("the network library ") + kLibrary + " lacks " + #name; \
  }
  QEN_CURL_FUNCTIONS(QEN_CURL_RESOLVE)
#undef QEN_CURL_RESOLVE
  // NOLINTEND(bugprone-macro-parentheses)
  return lib;
}

// Opened once, on the first call of any function below; never closed, as linking would.
const Library& library() {
  static const Library lib = open();
  return lib;
}

bool loaded() { return library().error.empty(); }

// What a handle constructor hands out when libcurl is missing: not null, so that the URL
// check reaches curl_url_set, which reports the failure.
CURLU* missingURL() {
  static int placeholder = 0;
  return reinterpret_cast<CURLU*>(&placeholder);
}

// The variadic setters take one argument whose type follows from the option's number range,
// as curl.h lays them out.
enum class ArgKind { Long, Pointer, Function, Offset };

ArgKind kindOf(long option) {
  if (option < CURLOPTTYPE_OBJECTPOINT) return ArgKind::Long;
  if (option < CURLOPTTYPE_FUNCTIONPOINT) return ArgKind::Pointer;
  if (option < CURLOPTTYPE_OFF_T) return ArgKind::Function;
  if (option < CURLOPTTYPE_BLOB) return ArgKind::Offset;
  return ArgKind::Pointer;
}

using AnyFunction = void (*)();

}  // namespace

// The setters' last named parameters are curl's option enums, as in curl.h; libcurl starts
// its own argument lists from them the same way. Their values are all small and positive, so
// promotion leaves them unchanged, which clang cannot know.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) {
  return loaded() ? library().curl_global_init(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup() {
  if (loaded()) library().curl_global_cleanup();
}

CURL* curl_easy_init() { return loaded() ? library().curl_easy_init() : nullptr; }

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  if (!loaded()) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode rc = CURLE_OK;
  // NOLINTBEGIN(bugprone-branch-clone): the branches differ in the type va_arg reads.
  switch (kindOf(option)) {
    case ArgKind::Long:
      rc = library().curl_easy_setopt(handle, option, va_arg(args, long));
      break;
    case ArgKind::Pointer:
      rc = library().curl_easy_setopt(handle, option, va_arg(args, void*));
      break;
    case ArgKind::Function:
      rc = library().curl_easy_setopt(handle, option, va_arg(args, AnyFunction));
      break;
    case ArgKind::Offset:
      rc = library().curl_easy_setopt(handle, option, va_arg(args, curl_off_t));
      break;
  }
  // NOLINTEND(bugprone-branch-clone)
  va_end(args);
  return rc;
}

// Every CURLINFO takes a pointer to where the answer goes.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  if (!loaded()) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return library().curl_easy_getinfo(handle, info, out);
}

CURLcode curl_easy_perform(CURL* curl) {
  return loaded() ? library().curl_easy_perform(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
  if (loaded()) library().curl_easy_cleanup(curl);
}

void curl_easy_reset(CURL* curl) {
  if (loaded()) library().curl_easy_reset(curl);
}

const char* curl_easy_strerror(CURLcode code) {
  return loaded() ? library().curl_easy_strerror(code) : library().error.c_str();
}

void curl_free(void* p) {
  if (loaded()) library().curl_free(p);
}

CURLM* curl_multi_init() { return loaded() ? library().curl_multi_init() : nullptr; }

CURLMcode curl_multi_add_handle(CURLM* multi_handle, CURL* curl_handle) {
  return loaded() ? library().curl_multi_add_handle(multi_handle, curl_handle)
                  : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi_handle, CURL* curl_handle) {
  return loaded() ? library().curl_multi_remove_handle(multi_handle, curl_handle)
                  : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  return loaded() ? library().curl_multi_perform(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi_handle, struct curl_waitfd extra_fds[],
                          unsigned int extra_nfds, int timeout_ms, int* ret) {
  return loaded() ? library().curl_multi_poll(multi_handle, extra_fds, extra_nfds, timeout_ms, ret)
                  : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wait(CURLM* multi_handle, struct curl_waitfd extra_fds[],
                          unsigned int extra_nfds, int timeout_ms, int* ret) {
  return loaded() ? library().curl_multi_wait(multi_handle, extra_fds, extra_nfds, timeout_ms, ret)
                  : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
  return loaded() ? library().curl_multi_wakeup(multi) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi_handle, int* msgs_in_queue) {
  return loaded() ? library().curl_multi_info_read(multi_handle, msgs_in_queue) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  return loaded() ? library().curl_multi_cleanup(multi) : CURLM_INTERNAL_ERROR;
}

const char* curl_multi_strerror(CURLMcode code) {
  return loaded() ? library().curl_multi_strerror(code) : library().error.c_str();
}

CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
  if (!loaded()) return CURLM_INTERNAL_ERROR;
  va_list args;
  va_start(args, option);
  CURLMcode rc = CURLM_OK;
  // NOLINTBEGIN(bugprone-branch-clone): the branches differ in the type va_arg reads.
  switch (kindOf(option)) {
    case ArgKind::Long:
      rc = library().curl_multi_setopt(multi, option, va_arg(args, long));
      break;
    case ArgKind::Pointer:
      rc = library().curl_multi_setopt(multi, option, va_arg(args, void*));
      break;
    case ArgKind::Function:
      rc = library().curl_multi_setopt(multi, option, va_arg(args, AnyFunction));
      break;
    case ArgKind::Offset:
      rc = library().curl_multi_setopt(multi, option, va_arg(args, curl_off_t));
      break;
  }
  // NOLINTEND(bugprone-branch-clone)
  va_end(args);
  return rc;
}

CURLSH* curl_share_init() { return loaded() ? library().curl_share_init() : nullptr; }

// CURLSHOPT_SHARE and UNSHARE take an int (a curl_lock_data), the lock functions a function
// pointer, USERDATA a pointer.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  if (!loaded()) return CURLSHE_NOT_BUILT_IN;
  va_list args;
  va_start(args, option);
  CURLSHcode rc = CURLSHE_OK;
  // NOLINTBEGIN(bugprone-branch-clone): the branches differ in the type va_arg reads.
  switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
      rc = library().curl_share_setopt(share, option, va_arg(args, int));
      break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC:
      rc = library().curl_share_setopt(share, option, va_arg(args, AnyFunction));
      break;
    default:
      rc = library().curl_share_setopt(share, option, va_arg(args, void*));
      break;
  }
  // NOLINTEND(bugprone-branch-clone)
  va_end(args);
  return rc;
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
  return loaded() ? library().curl_share_cleanup(share) : CURLSHE_OK;
}

const char* curl_share_strerror(CURLSHcode code) {
  return loaded() ? library().curl_share_strerror(code) : library().error.c_str();
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* data) {
  return loaded() ? library().curl_slist_append(list, data) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
  if (loaded()) library().curl_slist_free_all(list);
}

CURLU* curl_url() { return loaded() ? library().curl_url() : missingURL(); }

void curl_url_cleanup(CURLU* handle) {
  if (loaded()) library().curl_url_cleanup(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  return loaded() ? library().curl_url_set(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  return loaded() ? library().curl_url_get(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

const char* curl_url_strerror(CURLUcode code) {
  return loaded() ? library().curl_url_strerror(code) : library().error.c_str();
}

}  // extern "C"
