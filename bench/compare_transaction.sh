#!/usr/bin/env bash
# Times what putting a run back costs, on generated payloads of N small files
# (default 20,000 files of 1 to 8 KiB in folders of 100):
#
#   1. an update 1.0 -> 2.0 in which every file changed (same paths, other
#      bytes), as a transaction (the default), with -keep_partial, and with
#      BASELINE; -keep_partial still notes the run in a journal and sets
#      aside what it replaces (a kill is put back all the same), so the
#      journal's cost is the ratio to BASELINE;
#   2. the same update ending with a command that exits 1, so that the run
#      fails at its end and is rolled back; the rollback is timed from the
#      moment that command starts (it writes the time) to the program's end;
#   3. a first install with INSTALLER and with BASELINE, a build without the
#      journal.
#
# Each timed step is one quiet run of the program in a sandbox
# (INSTALLER_SYSTEM_ROOT, HOME and TMPDIR in the work folder), made afresh
# before each step outside the timed part: for the updates, 1.0 is installed
# first with the program that updates it. Before each timed step there is a `sync` and nothing
# else (no caches dropped). The sides of each comparison take turns going
# first over the rounds. Prints each side's median with its spread (smallest
# to largest) and the ratios of the medians; a run that ends with another
# status than expected stops the script.
#
# Usage: bench/compare_transaction.sh [-r rounds] [-n files] [-w work folder] [INSTALLER [BASELINE]]
# INSTALLER defaults to build-release of this checkout, BASELINE to the
# environment variable of that name. Rounds default to 5; the work folder
# (the temporary folder by default) needs about 0.5 GB for 20,000 files, in
# a folder of the script's own that is removed at the end. Build both
# programs in Release builds:
#   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release -j8 --target Installer
# and the baseline the same way from the commit to compare with.
set -euo pipefail

rounds=5
files=20000
work=""
while getopts "r:n:w:" option; do
    case $option in
        r) rounds=$OPTARG ;;
        n) files=$OPTARG ;;
        w) work=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
installer=${1:-$(dirname "$0")/../build-release/Installer.app/Contents/MacOS/Installer}
baseline=${2:-${BASELINE:-}}
if [ -z "$baseline" ] || [ ! -x "$installer" ] || [ ! -x "$baseline" ]; then
    echo "usage: $0 [-r rounds] [-n files] [-w work folder] [INSTALLER [BASELINE]] (BASELINE may come from the environment)" >&2
    exit 2
fi
installer=$(realpath "$installer")
baseline=$(realpath "$baseline")
# A folder of its own, also inside the one given: that one may hold
# anything, and everything in this one goes at the end.
if [ -n "$work" ]; then mkdir -p "$work" && work=$(mktemp -d -p "$(realpath "$work")")
else work=$(mktemp -d); fi
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/payload.sh"

# The two versions hold files of the same sizes at the same paths, 1.0
# filled with "1" and 2.0 with "2". Written by one program: a process for
# each file takes minutes.
python3 -c '
import os, sys
files = int(sys.argv[1])
for version in ("1", "2"):
    for index in range(files):
        folder = os.path.join(sys.argv[2], "v" + version, "files", "f%d" % (index // 100))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "file%d.txt" % (index % 100)), "wb") as out:
            out.write(version.encode() * (index % 7169 + 1024))
' "$files" "$work"
folders=$(printf '<folder>f%d</folder>' $(seq 0 $(( (files - 1) / 100 ))))
write_manifest "$work/v1" "$folders" 1.0
write_manifest "$work/v2" "$folders" 2.0

# The failing 2.0: the same files, then a command that notes when it started
# and exits 1.
mkdir "$work/v2-failing"
cp -al "$work/v2/files" "$work/v2-failing/files"
cat > "$work/fail.sh" <<'EOF'
#!/bin/sh
date +%s.%N > "$1"
exit 1
EOF
chmod 755 "$work/fail.sh"
write_manifest "$work/v2-failing" "$folders" 2.0 \
    "<run><install><command>$work/fail.sh</command><args>$work/failed-at</args></install></run>"

sandbox=$work/sandbox
environment=(env HOME="$sandbox/home" TMPDIR="$sandbox/tmp" INSTALLER_SYSTEM_ROOT="$sandbox/root"
             QT_QPA_PLATFORM=offscreen)
product=$sandbox/root/Applications/Bench
sample=f0/file0.txt

fresh_sandbox() {
    rm -rf "$sandbox"
    mkdir -p "$sandbox/home" "$sandbox/tmp" "$sandbox/root"
}

# Runs the program, stopping the script when it ends with another status
# than the one expected.
run_expecting() {
    local expected=$1 status=0
    shift
    "${environment[@]}" "$@" > "$work/output" 2>&1 || status=$?
    if [ "$status" != "$expected" ]; then
        echo "$* ended with $status, not $expected:" >&2
        tail -n 20 "$work/output" "$sandbox/tmp/Installer.log" >&2 || true
        exit 1
    fi
}

# Prints the seconds the run took, starting after a `sync`; the run ends
# with the status $1.
timed() {
    local expected=$1 start
    shift
    sync
    start=$EPOCHREALTIME
    run_expecting "$expected" "$@"
    echo "$EPOCHREALTIME - $start" | bc
}

# Each side prints its seconds (the failing update: those of the whole run,
# then those from its failure on).
update_side() {
    local side=$1 program=$installer
    [ "$side" = baseline ] && program=$baseline
    fresh_sandbox
    run_expecting 0 "$program" -quiet -payload "$work/v1"
    case $side in
        baseline) timed 0 "$baseline" -quiet -payload "$work/v2" ;;
        journal) timed 0 "$installer" -quiet -payload "$work/v2" ;;
        keep) timed 0 "$installer" -quiet -keep_partial -payload "$work/v2" ;;
        failing)
            local start end
            rm -f "$work/failed-at"
            sync
            start=$EPOCHREALTIME
            run_expecting 1 "$installer" -quiet -payload "$work/v2-failing"
            end=$EPOCHREALTIME
            echo "$(echo "$end - $start" | bc) $(echo "$end - $(cat "$work/failed-at")" | bc)"
            ;;
    esac
}

first_install_side() {
    fresh_sandbox
    timed 0 "$1" -quiet -payload "$work/v1"
}

# Whether the last step left the product at version $1 with nothing of
# the run's set aside.
check_product() {
    local expected=$1 leftovers
    leftovers=$(find "$sandbox/root" -name '.installer-aside-*' | wc -l)
    if [ "$(head -c 1 "$product/$sample" 2> /dev/null)" != "$expected" ] || [ "$leftovers" != 0 ]; then
        echo "no"
    else
        echo "yes"
    fi
}

declare -A times
rolled_back=0
sides=(journal keep failing baseline)
echo "files: $files, rounds: $rounds, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$rounds"); do
    shift_by=$(( (round - 1) % ${#sides[@]} ))
    for side in "${sides[@]:$shift_by}" "${sides[@]:0:$shift_by}"; do
        # Through a file, so that a run ending as it should not stops the
        # script here.
        update_side "$side" > "$work/step"
        read -r seconds rollback < "$work/step"
        times[update,$side]+="$seconds "
        case $side in
            failing)
                times[rollback]+="$rollback "
                if [ "$(check_product 1)" = yes ] && grep -q '^ROLLBACK: done' "$sandbox/tmp/Installer.log"; then
                    rolled_back=$((rolled_back + 1))
                fi
                ;;
            *) [ "$(check_product 2)" = yes ] || { echo "the $side update did not leave 2.0 alone" >&2; exit 1; } ;;
        esac
    done
    if (( round % 2 )); then order=(installer baseline); else order=(baseline installer); fi
    for side in "${order[@]}"; do
        if [ "$side" = installer ]; then first_install_side "$installer" > "$work/step"
        else first_install_side "$baseline" > "$work/step"; fi
        times[install,$side]+="$(cat "$work/step") "
    done
done

median() { printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
summary() {
    printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.3f s (%.3f to %.3f)", m, v[1], v[NR] }'
}
ratio() { printf "%.3f" "$(echo "scale=4; $(median "$1") / $(median "$2")" | bc)"; }

echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "1. update, every file changed"
echo "   with the journal   $(summary "${times[update,journal]}")"
echo "   -keep_partial      $(summary "${times[update,keep]}")"
echo "   BASELINE           $(summary "${times[update,baseline]}")"
echo "   journal / -keep_partial: $(ratio "${times[update,journal]}" "${times[update,keep]}")   journal / BASELINE: $(ratio "${times[update,journal]}" "${times[update,baseline]}")"
echo "2. the update failing at its end (rolled back in $rolled_back of $rounds rounds)"
echo "   whole run          $(summary "${times[update,failing]}")"
echo "   its rollback       $(summary "${times[rollback]}")"
echo "   rollback / update: $(ratio "${times[rollback]}" "${times[update,journal]}")"
echo "3. first install"
echo "   INSTALLER          $(summary "${times[install,installer]}")"
echo "   BASELINE           $(summary "${times[install,baseline]}")"
echo "   INSTALLER / BASELINE: $(ratio "${times[install,installer]}" "${times[install,baseline]}")"
echo "INSTALLER: $installer"
echo "BASELINE:  $baseline"
