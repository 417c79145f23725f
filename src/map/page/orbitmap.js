// The map functions the viewer's page calls, on top of Leaflet.
//
// The page initialises the map on every update, so initMap builds the map
// once and afterwards only hands it back: one map whose view moves, no
// rebuilt map, no flicker. The tile source comes from the program through
// window.ORBITMAP_CONFIG, set before the page's scripts run.
(function () {
    'use strict';

    var config = window.ORBITMAP_CONFIG || {};
    var home = config.home || [37.409571, 127.129253];
    var state = { map: null, marker: null, level: null, moves: 0 };

    // The page speaks in the map service's levels, where a larger level
    // shows more land: level 9 is a street view around the vehicle.
    function zoomForLevel(level) {
        var z = 24 - parseInt(level, 10);
        if (isNaN(z))
            z = 15;
        return Math.max(1, Math.min(19, z));
    }

    // elementId: the map's element. The centre (x, y) is in the old map
    // service's own grid, which Leaflet does not know: the map starts at the
    // home position instead and the page moves it right after.
    function initMap(elementId, x, y, level, onReady, mode) {
        if (state.map)
            return state.map;
        var element = document.getElementById(elementId);
        if (!element || !window.L)
            return null;
        var map = L.map(element, { zoomControl: true, attributionControl: true });
        if (config.tileUrl) {
            L.tileLayer(config.tileUrl, {
                maxZoom: 19,
                attribution: config.attribution || ''
            }).addTo(map);
        }
        map.setView(home, zoomForLevel(level), { animate: false });
        state.marker = L.marker(home, { keyboard: false, interactive: false }).addTo(map);
        state.map = map;
        if (typeof onReady === 'function')
            onReady(map);
        return map;
    }

    // The first page passes quoted texts, latitude first; the program's
    // updates come through go() as numbers, longitude first. The level sets
    // the zoom when it changes, so a zoom the user chose stays while the
    // vehicle moves.
    function MapMoveToAuto(a, b, level) {
        var lat, lng;
        if (typeof a === 'string') {
            lat = parseFloat(a);
            lng = parseFloat(b);
        } else {
            lat = Number(b);
            lng = Number(a);
        }
        if (!state.map || !isFinite(lat) || !isFinite(lng) || Math.abs(lat) > 90 || Math.abs(lng) > 180)
            return;
        var zoom = state.map.getZoom();
        if (String(level) !== state.level) {
            state.level = String(level);
            zoom = zoomForLevel(level);
        }
        state.marker.setLatLng([lat, lng]);
        state.map.setView([lat, lng], zoom, { animate: false });
        state.moves++;
    }

    window.ORBITMAP = {
        initMap: initMap,
        map: function () { return state.map; },
        marker: function () { return state.marker; },
        moves: function () { return state.moves; }
    };
    window.MapMoveToAuto = MapMoveToAuto;
})();
