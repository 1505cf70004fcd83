#!/usr/bin/env bash
# Runs in the real-kernel stage's virtual machine, as its only program, with
# the host's file system read-only at / and /tmp/results shared with the host:
# the tests on vivid, on vivid's error injection, on an emulated USB camera
# (uvcvideo), on vimc through libcamera, then on vivid under a PipeWire
# desktop session; and Opens on vivid under CPU load. Exits non-zero when any
# fails.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$source_dir/build
results=/tmp/results
export HOME=/tmp/home XDG_CACHE_HOME=/tmp/cache GST_REGISTRY=$results/gst-registry.bin
export E2E_TIME_SCALE=${E2E_TIME_SCALE:-4}
# What the host adds to the guest's paths (Debian's libcamera plugin).
[[ -f $results/guest.env ]] && source "$results/guest.env"
mkdir -p "$HOME" "$XDG_CACHE_HOME"

# udev, as on a desktop: it gives devices the properties (V4L2 capabilities
# among them) by which PipeWire's monitor tells a camera.
/lib/systemd/systemd-udevd --daemon --resolve-names=never
udevd_stop() { udevadm control --exit 2>/dev/null; }
trap udevd_stop EXIT

failed=()
run() {
  local name=$1
  shift
  echo "== $name ($(cut -d' ' -f1 /proc/uptime) s since boot)"
  if ! "$@"; then failed+=("$name"); fi
}
options=(--viewer "$build/capture-viewer" --gst-plugins "$build/gst-plugins" --probe "$build/tests/device_probe")

# VM_TESTS: a comma-separated choice of tests (unittest names), for a run by
# hand; each file runs when nothing is chosen or something of it is.
IFS=, read -r -a chosen <<< "${VM_TESTS:-}"
vivid_tests=() pipewire_tests=() fault_tests=() vimc_tests=() uvc_tests=() load_tests=()
for name in "${chosen[@]}"; do
  case $name in
    UnderPipeWire*) pipewire_tests+=("$name") ;;
    Faults*) fault_tests+=("$name") ;;
    Vimc*) vimc_tests+=("$name") ;;
    YuyvCamera* | MjpegCamera*) uvc_tests+=("$name") ;;
    OpensUnderLoad*) load_tests+=("$name") ;;
    *) vivid_tests+=("$name") ;;
  esac
done
if (( ${#chosen[@]} == 0 || ${#vivid_tests[@]} )); then
  run vivid python3 "$source_dir/tests/vm/vivid_test.py" "${options[@]}" --format-probe "$build/tests/format_probe" \
    --artifacts "$results/vivid" \
    "${vivid_tests[@]}"
fi
if (( ${#chosen[@]} == 0 || ${#fault_tests[@]} )); then
  run faults python3 "$source_dir/tests/vm/vivid_faults_test.py" "${options[@]}" --artifacts "$results/faults" \
    "${fault_tests[@]}"
fi
if (( ${#chosen[@]} == 0 || ${#vimc_tests[@]} )); then
  run vimc python3 "$source_dir/tests/vm/vimc_test.py" "${options[@]}" --vimc "$VIMC_MODULE" \
    --artifacts "$results/vimc" "${vimc_tests[@]}"
fi
if (( ${#chosen[@]} == 0 || ${#uvc_tests[@]} )); then
  run uvc python3 "$source_dir/tests/vm/uvc_test.py" "${options[@]}" --camera "$build/tests/uvc/uvc_camera" \
    --artifacts "$results/uvc" "${uvc_tests[@]}"
fi
if (( ${#chosen[@]} == 0 || ${#pipewire_tests[@]} )); then
  run pipewire python3 "$source_dir/tests/vm/pipewire_test.py" "${options[@]}" --artifacts "$results/pipewire" \
    "${pipewire_tests[@]}"
fi

if (( ${#chosen[@]} == 0 || ${#load_tests[@]} )); then
  run load python3 "$source_dir/tests/vm/open_load_test.py" "${options[@]}" \
    --pause-resume-probe "$build/tests/pause_resume_probe" --artifacts "$results/load" "${load_tests[@]}"
fi

echo "== done ($(cut -d' ' -f1 /proc/uptime) s since boot)"
if (( ${#failed[@]} )); then
  echo "failed: ${failed[*]}"
  exit 1
fi
