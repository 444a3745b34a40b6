#!/usr/bin/env bash
# Installs the system packages that a task needs, and only those that are missing. Used by
# `make` and by CI alike.
#   scripts/install-deps.sh [build|test|fuzz|all]...   (default all)
#     build  the libraries, the cfgsvr tool and the examples: make demo, make install
#     test   build, plus the tests and benchmarks: make test, make bench
#     fuzz   build, plus clang and its libFuzzer runtime: make fuzz
#   scripts/install-deps.sh --check SET...   installs nothing; exits 1 when any is missing
set -euo pipefail

build=(cmake ninja-build g++ make nlohmann-json3-dev libcli11-dev)
test=(libgtest-dev libgmock-dev libbenchmark-dev pkg-config binutils valgrind strace)
fuzz=(clang libclang-rt-dev)

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
[ $# -eq 0 ] && set -- all
packages=("${build[@]}")
for set in "$@"; do
  case $set in
    build) ;;
    test) packages+=("${test[@]}") ;;
    fuzz) packages+=("${fuzz[@]}") ;;
    all) packages+=("${test[@]}" "${fuzz[@]}") ;;
    *) echo "install-deps.sh: no set $set (build, test, fuzz, all)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
[ $check -eq 1 ] && exit 1

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
