#!/usr/bin/env bash
# Runs in the real-kernel stage's virtual machine for scripts/bench-peer, as
# its only program: the preview's cost beside guvcview's and the bare
# pipeline's on vivid (peer_cpu.py), its figures also left in the results
# folder as peer-figures.txt.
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

echo "== peer ($(cut -d' ' -f1 /proc/uptime) s since boot)"
python3 "$source_dir/tests/bench/peer_cpu.py" --viewer "$build/capture-viewer" --gst-plugins "$build/gst-plugins" \
  --artifacts "$results/peer" | tee "$results/peer-figures.txt"
