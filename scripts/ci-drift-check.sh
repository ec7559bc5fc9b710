#!/bin/sh
# A CI job's drift check: fails with status 1 when a managed instruction, profile or prompt of
# the project differs from the version the service accepted, printing the differences on
# standard output as a patch and their count on standard error.
#
# The job's secrets give QEN_TOKEN (the output of `qen auth token` on a workstation) and
# QEN_TENANT (the tenant's technical name); QEN_API_URL when the service is not the default.
# Nothing is asked, so it runs without a terminal and with standard input closed.
set -eu
: "${QEN_TOKEN:?set QEN_TOKEN to the output of qen auth token}"
: "${QEN_TENANT:?set QEN_TENANT to the technical name of the tenant}"
exec "${QEN:-qen}" pr diff all --exit-code "$@"
