#!/usr/bin/env bash
# Runs in the real-kernel stage's virtual machine for scripts/bench-peer, as
# its only program: the preview's cost beside guvcview's and the bare
# pipeline's on vivid (peer_cpu.py), then its latency beside guvcview's and
# qv4l2's, GStreamer's own pipeline's and the driver's floor on the emulated USB
# camera (peer_latency.py), their figures also
# left in the results folder as peer-figures.txt. VM_TESTS (from
# VIEWER_VM_TESTS) may choose one: "cpu" or "latency".
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$source_dir/build
results=/tmp/results
export HOME=/tmp/home XDG_CACHE_HOME=/tmp/cache GST_REGISTRY=$results/gst-registry.bin
export E2E_TIME_SCALE=${E2E_TIME_SCALE:-4}
mkdir -p "$HOME" "$XDG_CACHE_HOME"

# udev, as on a desktop, for the device's properties.
/lib/systemd/systemd-udevd --daemon --resolve-names=never
udevd_stop() { udevadm control --exit 2>/dev/null; }
trap udevd_stop EXIT

chosen=${VM_TESTS:-cpu,latency}
options=(--viewer "$build/capture-viewer" --gst-plugins "$build/gst-plugins")
status=0
: > "$results/peer-figures.txt"
if [[ ,$chosen, == *,cpu,* ]]; then
  echo "== peer ($(cut -d' ' -f1 /proc/uptime) s since boot)"
  python3 "$source_dir/tests/bench/peer_cpu.py" "${options[@]}" --artifacts "$results/peer" |
    tee -a "$results/peer-figures.txt"
  (( PIPESTATUS[0] == 0 )) || status=1
fi
if [[ ,$chosen, == *,latency,* ]]; then
  echo "== peer latency ($(cut -d' ' -f1 /proc/uptime) s since boot)"
  python3 "$source_dir/tests/bench/peer_latency.py" "${options[@]}" --camera "$build/tests/uvc/uvc_camera" \
    --artifacts "$results/peer-latency" | tee -a "$results/peer-figures.txt"
  (( PIPESTATUS[0] == 0 )) || status=1
fi
exit "$status"
