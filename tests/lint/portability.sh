#!/usr/bin/env bash
# Fails on the forms that break on Windows or macOS, outside the platform files (a folder named
# platform/): a path's narrow text (code-page bound, throws on MSVC for names outside it), narrow
# file opening and environment, and POSIX-only calls and headers.
#   tests/lint/portability.sh SOURCE_DIR
set -uo pipefail
root=${1:-$(dirname "$0")/../..}
cd "$root" || exit 2

# Paths and text meet only in utf8_of / path_from_utf8.
PATH_FORMS='(\.|->)string\(\)|generic_string\(|(fs|filesystem)::path\(std::string|\bfopen\('
# The environment through the platform file, no POSIX-only calls or headers.
SYSTEM_FORMS='\bgetenv\(|\benviron\b|quick_exit|mkdtemp|<unistd\.h>|<fcntl\.h>'

found=0
check() {
    local forms=$1
    shift
    local hits
    hits=$(grep -rnE --include='*.cpp' --include='*.h' "$forms" "$@" | grep -v '/platform/')
    if [ -n "$hits" ]; then
        echo "$hits"
        found=1
    fi
}
check "$PATH_FORMS|$SYSTEM_FORMS" src tests/support
# The command line's terminal calls are its own platform business; its paths are not.
check "$PATH_FORMS" cli

if [ $found -ne 0 ]; then
    echo "Use utf8_of / path_from_utf8 for paths as text, open files by path, and keep system"
    echo "calls in a platform/ file (src/platform/system.h)."
    exit 1
fi
echo "portability lint: clean"
