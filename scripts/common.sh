# Shared by the run scripts: set-up as root (or through sudo), then configure the build folder.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ONYX_BUILD_DIR:-$repo/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

bash "$repo/scripts/setup-debian.sh"

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${ONYX_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
