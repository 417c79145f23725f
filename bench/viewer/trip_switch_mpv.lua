-- Logs each change of mpv's shown position with its wall time (monotonic s):
-- "<wall> <playlist-pos> <time-pos>", to the file named by the script option
-- trip_switch_mpv-log.
local options = { log = "" }
require("mp.options").read_options(options, "trip_switch_mpv")
local out = io.open(options.log, "w")
mp.observe_property("time-pos", "number", function(_, value)
    if value then
        out:write(string.format("%.6f %d %.6f\n", mp.get_time(), mp.get_property_number("playlist-pos", -1), value))
    end
end)
mp.register_event("shutdown", function()
    out:write(string.format("drops %d\n", mp.get_property_number("frame-drop-count", 0)))
    out:close()
end)
