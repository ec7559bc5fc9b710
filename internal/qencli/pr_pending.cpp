#include "internal/qencli/commands.h"

namespace qen::qencli {

// The pull-request commands arrive separately; until then they say so.
Status runPRCommand(Application&, const Command&) { return Error("qen pr is not implemented yet"); }

}  // namespace qen::qencli
