#!/usr/bin/env bash
# Times a quiet install and the uninstall from its record with two builds of
# the installer on the same generated payload (20,000 files of 1 to 8 KiB in
# 200 folders), taking turns over several rounds with `sync` before each
# timed step, and prints the medians with their spread and the ratio B / A.
#
# Usage: bench/compare_installs.sh INSTALLER_A INSTALLER_B [rounds] [work folder]
set -euo pipefail

installer_a=$(realpath "$1")
installer_b=$(realpath "$2")
rounds=${3:-7}
# A folder of its own, also inside the one given: that one may hold
# anything, and everything in this one goes at the end.
given=${4:-}
if [ -n "$given" ]; then mkdir -p "$given" && work=$(mktemp -d -p "$(realpath "$given")")
else work=$(mktemp -d); fi
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/payload.sh"

payload=$work/payload
folders=""
for folder in $(seq 0 199); do
    mkdir -p "$payload/files/f$folder"
    for file in $(seq 0 99); do
        head -c $(( (folder * 100 + file) % 8192 + 1024 )) /dev/zero > "$payload/files/f$folder/file$file.txt"
    done
    folders+="<folder>f$folder</folder>"
done
write_manifest "$payload" "$folders"

# Prints the seconds one step took.
timed() {
    sync
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

run_side() {
    local installer=$1 side=$2
    local sandbox=$work/sandbox-$side
    rm -rf "$sandbox"
    mkdir -p "$sandbox/home" "$sandbox/tmp" "$sandbox/root"
    local environment=(env HOME="$sandbox/home" TMPDIR="$sandbox/tmp" INSTALLER_SYSTEM_ROOT="$sandbox/root"
                       QT_QPA_PLATFORM=offscreen)
    local record="$sandbox/root/Library/Application Support/Bench/.installer/bench/install.xml"
    local install uninstall
    install=$(timed "${environment[@]}" "$installer" -quiet -payload "$payload")
    uninstall=$(timed "${environment[@]}" "$installer" -quiet -uninstall -data "$record")
    echo "$install $uninstall"
}

declare -a install_a install_b uninstall_a uninstall_b
for round in $(seq 1 "$rounds"); do
    if (( round % 2 )); then order="a b"; else order="b a"; fi
    for side in $order; do
        if [ "$side" = a ]; then read -r i u < <(run_side "$installer_a" a); install_a+=("$i"); uninstall_a+=("$u")
        else read -r i u < <(run_side "$installer_b" b); install_b+=("$i"); uninstall_b+=("$u"); fi
    done
done

# Median and spread (smallest to largest) of the arguments.
summary() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.3f s (%.3f to %.3f)", m, v[1], v[NR] }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "rounds: $rounds"
echo "install   A: $(summary "${install_a[@]}")   B: $(summary "${install_b[@]}")   B/A: $(echo "scale=3; $(median "${install_b[@]}") / $(median "${install_a[@]}")" | bc)"
echo "uninstall A: $(summary "${uninstall_a[@]}")   B: $(summary "${uninstall_b[@]}")   B/A: $(echo "scale=3; $(median "${uninstall_b[@]}") / $(median "${uninstall_a[@]}")" | bc)"
