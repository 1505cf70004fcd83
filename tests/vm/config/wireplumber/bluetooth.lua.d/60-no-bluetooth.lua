-- The test machine has no Bluetooth and no logind: the Bluetooth monitor,
-- which asks logind for the seat, stays off (WirePlumber ends when it fails).
bluez_monitor.enabled = false
