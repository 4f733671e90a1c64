#!/usr/bin/env bash
# Installs a build into a temporary prefix, builds the sample out of tree against it with the CMake
# package and with pkg-config, moves the prefix elsewhere and runs both builds against the moved one.
set -euo pipefail
build=$(realpath "${1:?usage: run.sh <build folder>}")
work=$(mktemp -d)
export BRIMLO_ROOT=$work/root

fail() { echo "install test: $*" >&2; exit 1; }

# The session hosts leave once their folder has gone: none is left behind.
logserver=
clean_up() {
  [ -z "$logserver" ] || kill "$logserver" 2>/dev/null || true
  rm -rf "$work"
  local waited=0
  while pgrep -f "^$work/moved/lib/brimlo/brimlo-host " >/dev/null; do
    [ "$waited" -lt 100 ] || fail "a session host outlived its folder"
    waited=$((waited + 1))
    sleep 0.1
  done
}
trap clean_up EXIT

# Each run gets a session of its own, so that it starts a session host from its own prefix and with
# its own machine description.
runs=0
session() { runs=$((runs + 1)); export BRIMLO_SESSION=install-test-$runs; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
installed=$(cd "$work/prefix" && find . ! -type d | LC_ALL=C sort)
expected='./bin/brimlo_logserver
./include/Brimlo.h
./lib/brimlo/Brimlo.sys
./lib/brimlo/brimlo-host
./lib/brimlo/libplatform_board.so
./lib/brimlo/libplatform_clock.so
./lib/brimlo/libplatform_crt.so
./lib/brimlo/libplatform_ntos.so
./lib/brimlo/libplatform_win32.so
./lib/cmake/Brimlo/BrimloConfig.cmake
./lib/cmake/Brimlo/BrimloConfigVersion.cmake
./lib/libBrimlo.so
./lib/libBrimlo.so.1
./lib/libBrimlo.so.1.0.0
./lib/pkgconfig/brimlo.pc
./share/brimlo/examples/CMakeLists.txt
./share/brimlo/examples/Demo.cpp
./share/brimlo/examples/machine.xml'
[ "$installed" = "$expected" ] || fail "installed files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$installed"))"

# The sample as the install carries it.
examples=$work/prefix/share/brimlo/examples
cmake -S "$examples" -B "$work/with-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/with-cmake" >/dev/null
mkdir "$work/with-pkg-config"
# shellcheck disable=SC2046  # pkg-config answers with several words
"${CXX:-c++}" -Wall -Wextra -Werror -o "$work/with-pkg-config/brimlo_demo" "$examples/Demo.cpp" \
  $(PKG_CONFIG_PATH=$work/prefix/lib/pkgconfig pkg-config --cflags --libs brimlo)

mv "$work/prefix" "$work/moved"
export LD_LIBRARY_PATH=$work/moved/lib
for demo in "$work/with-cmake/brimlo_demo" "$work/with-pkg-config/brimlo_demo"; do
  session
  timeout 60 "$demo" >"$work/out" || fail "$demo ended with status $?: $(cat "$work/out")"
  grep -q '^Found 1 board' "$work/out" || fail "$demo found no board"
  grep -q 'position   20.000 mm' "$work/out" || fail "$demo did not move axis 0 to 20 mm"
  grep -q '^Board unloaded' "$work/out" || fail "$demo did not unload"
done

# The installed example machine description boots both of its boards.
session
BRIMLO_MACHINE=$work/moved/share/brimlo/examples/machine.xml timeout 60 "$work/with-cmake/brimlo_demo" >"$work/out" ||
  fail "the sample on examples/machine.xml ended with status $?: $(cat "$work/out")"
grep -q '^Found 2 board(s) with 12 servo axes' "$work/out" || fail "examples/machine.xml: $(head -1 "$work/out")"

# Without its driver module the machine has no board: one line names the path looked for.
mkdir "$work/empty"
status=0
session
BRIMLO_RUNTIME_DIR=$work/empty timeout 60 "$work/with-cmake/brimlo_demo" >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "without a driver module the sample ended with status $status"
grep -q '^GnLoadDevice failed' "$work/out" || fail "without a driver module GnLoadDevice did not fail"
[ "$(cat "$work/err")" = "brimlo: driver module $work/empty/Brimlo.sys not found; the machine has no board" ] ||
  fail "unexpected report of the missing driver module: $(cat "$work/err")"
# The installed log server serves the session's log pipe until SIGTERM.
session
: >"$work/logserver.err"
"$work/moved/bin/brimlo_logserver" 2>>"$work/logserver.err" &
logserver=$!
waited=0
until grep -q 'serving' "$work/logserver.err"; do
  kill -0 "$logserver" 2>/dev/null || fail "the log server ended: $(cat "$work/logserver.err")"
  [ "$waited" -lt 600 ] || fail "the log server did not serve its pipe within 60 s"
  waited=$((waited + 1))
  sleep 0.1
done
kill -TERM "$logserver"
status=0
wait "$logserver" || status=$?
logserver=
[ "$status" = 0 ] || fail "the log server ended with status $status on SIGTERM: $(cat "$work/logserver.err")"
echo "install test passed"
