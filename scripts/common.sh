# Shared by the run scripts: set-up as root (or through sudo), then configure the build folder.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ONYX_BUILD_DIR:-$repo/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

# The compiler cache keys on paths relative to the checkout, so a second clone of the project (or a
# fresh CI checkout on the same machine) reuses what an earlier one compiled.
# Debug information names the compiling folder, so ccache would otherwise key on it as well and
# a clone elsewhere would find nothing; a hit from another clone only leaves that folder's name in
# the debug information.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$repo}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"

bash "$repo/scripts/setup-debian.sh"

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${ONYX_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
