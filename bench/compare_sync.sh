#!/usr/bin/env bash
# Times quiet installs of one or more builds of the installer against
# `cp -a` of the same tree, and against `cp -a` followed by `sync`, on two
# generated payloads:
#
#   small: 20,000 files of 1 to 8 KiB in 200 folders
#   large: 20 files of 50 MiB
#
# The sides take turns going first over the rounds, with `sync` before each
# timed step. With the small files an install is timed as it ends (it syncs
# what it placed itself before its record says complete); with the large
# ones every side's time includes a `sync` after it, as the speed goal
# counts them (so both copies are then the same). The uninstall of each
# build is timed too. Prints each side's median with its spread (smallest
# to largest) and the ratios of each build to both copies.
#
# Usage: bench/compare_sync.sh [-r rounds] [-w work folder] INSTALLER...
# (rounds default to 5; the work folder needs about 3.5 GB free, and what
# the script writes there is removed at the end). Build the installers in
# Release builds.
set -euo pipefail

rounds=5
work=""
while getopts "r:w:" option; do
    case $option in
        r) rounds=$OPTARG ;;
        w) work=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
(( $# > 0 )) || { echo "usage: $0 [-r rounds] [-w work folder] INSTALLER..." >&2; exit 2; }
installers=()
for installer in "$@"; do installers+=("$(realpath "$installer")"); done
# A folder of its own, also inside the one given: that one may hold
# anything, and everything in this one goes at the end.
given=$work
if [ -n "$given" ]; then mkdir -p "$given" && work=$(mktemp -d -p "$(realpath "$given")")
else work=$(mktemp -d); fi
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/payload.sh"

small=$work/small
# Written by one program: a process for each file takes minutes.
python3 -c '
import os, sys
for folder in range(200):
    path = os.path.join(sys.argv[1], "f%d" % folder)
    os.makedirs(path)
    for file in range(100):
        with open(os.path.join(path, "file%d.txt" % file), "wb") as out:
            out.write(bytes((folder * 100 + file) % 7169 + 1024))
' "$small/files"
folders=$(printf '<folder>f%d</folder>' $(seq 0 199))
write_manifest "$small" "$folders"

large=$work/large
mkdir -p "$large/files/big"
for file in $(seq -w 0 19); do
    head -c $((50 << 20)) /dev/urandom > "$large/files/big/large$file.dat"
done
write_manifest "$large" "<folder>big</folder>"

# Prints the seconds the command took, starting after a `sync`.
timed() {
    sync
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

copy_and_sync() { cp -a "$1" "$2" && sync; }
install_and_sync() { "$@" && sync; }

# One side's step on one payload; prints its seconds (install and uninstall
# for a build, the copy for `cp -a`).
run_side() {
    local side=$1 payload=$2 sync_after=$3
    local sandbox=$work/sandbox
    rm -rf "$sandbox"
    mkdir -p "$sandbox/home" "$sandbox/tmp" "$sandbox/root"
    case $side in
        cp)
            if [ "$sync_after" = yes ]; then timed copy_and_sync "$payload/files" "$sandbox/root/copy"
            else timed cp -a "$payload/files" "$sandbox/root/copy"; fi
            ;;
        cp+sync) timed copy_and_sync "$payload/files" "$sandbox/root/copy" ;;
        *)
            local environment=(env HOME="$sandbox/home" TMPDIR="$sandbox/tmp" INSTALLER_SYSTEM_ROOT="$sandbox/root"
                               QT_QPA_PLATFORM=offscreen)
            local record="$sandbox/root/Library/Application Support/Bench/.installer/bench/install.xml"
            local install uninstall
            if [ "$sync_after" = yes ]; then
                install=$(timed install_and_sync "${environment[@]}" "${installers[$side]}" -quiet -payload "$payload")
            else
                install=$(timed "${environment[@]}" "${installers[$side]}" -quiet -payload "$payload")
            fi
            uninstall=$(timed "${environment[@]}" "${installers[$side]}" -quiet -uninstall -data "$record")
            echo "$install $uninstall"
            ;;
    esac
    rm -rf "$sandbox"
}

sides=("${!installers[@]}" cp cp+sync)
declare -A times
for round in $(seq 1 "$rounds"); do
    # Each side goes first in turn.
    shift_by=$(( (round - 1) % ${#sides[@]} ))
    order=("${sides[@]:$shift_by}" "${sides[@]:0:$shift_by}")
    for payload in small large; do
        sync_after=no
        [ "$payload" = large ] && sync_after=yes
        for side in "${order[@]}"; do
            read -r install uninstall < <(run_side "$side" "$work/$payload" "$sync_after")
            times[$payload,$side]+="$install "
            [ -n "${uninstall:-}" ] && times[$payload,$side,uninstall]+="$uninstall "
        done
    done
done

median() { printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
summary() {
    printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.3f s (%.3f to %.3f)", m, v[1], v[NR] }'
}
ratio() { echo "scale=3; $(median "$1") / $(median "$2")" | bc; }

echo "rounds: $rounds, threads: default ($(nproc) processors)"
for payload in small large; do
    echo "$payload files$([ "$payload" = large ] && echo ", every side followed by sync"):"
    echo "  cp -a         $(summary "${times[$payload,cp]}")"
    echo "  cp -a + sync  $(summary "${times[$payload,cp+sync]}")"
    for index in "${!installers[@]}"; do
        echo "  [$index] install  $(summary "${times[$payload,$index]}")   / cp -a: $(ratio "${times[$payload,$index]}" "${times[$payload,cp]}")   / cp -a + sync: $(ratio "${times[$payload,$index]}" "${times[$payload,cp+sync]}")"
        echo "  [$index] uninstall $(summary "${times[$payload,$index,uninstall]}")"
    done
done
for index in "${!installers[@]}"; do echo "[$index] ${installers[$index]}"; done
