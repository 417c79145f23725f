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
    var state = {
        map: null, marker: null, level: null, moves: 0,
        route: null, renderer: null, routeClips: [], routeSegments: [], routeGeneration: 0, legend: null,
        following: true, heading: null, bridge: null, waiting: [],
        offlineLine: null, tileErrors: 0, tilesLoaded: 0
    };
    var texts = window.ORBITMAP_TEXTS || {};
    // A click this close to the line (pixels) goes to the nearest sample.
    var CLICK_PIXELS = 6;

    // The program's side of the page, once the web channel is up (absent in
    // a page shown without the program).
    function connectBridge() {
        if (!window.QWebChannel || !window.qt || !qt.webChannelTransport)
            return;
        new QWebChannel(qt.webChannelTransport, function (channel) {
            state.bridge = channel.objects.mapBridge || null;
            if (!state.bridge)
                return;
            if (state.map)
                state.bridge.zoomed(state.map.getZoom());
            state.waiting.splice(0).forEach(function (m) { tell.apply(null, m); });
        });
    }

    // Reports made before the channel is up wait for it.
    function tell(name) {
        var args = Array.prototype.slice.call(arguments, 1);
        if (!state.bridge) {
            state.waiting.push(Array.prototype.slice.call(arguments));
            return;
        }
        if (typeof state.bridge[name] === 'function')
            state.bridge[name].apply(state.bridge, args);
    }

    function addStyles() {
        var css = document.createElement('style');
        css.textContent =
            '.orbitmap-car { background: none; border: none; }' +
            '.orbitmap-car-body { width: 28px; height: 28px; }' +
            '.orbitmap-car svg { display: block; }' +
            '.orbitmap-car .arrow { display: none; }' +
            '.orbitmap-car.heading .arrow { display: inline; }' +
            '.orbitmap-legend { background: rgba(255,255,255,0.8); padding: 2px 4px 1px; border-radius: 3px;' +
            '  font: 9px/10px sans-serif; color: #222; }' +
            '.orbitmap-legend .bar { display: flex; height: 5px; width: 84px; }' +
            '.orbitmap-legend .bar span { flex: 1; }' +
            '.orbitmap-legend .labels { display: flex; justify-content: space-between; width: 84px; }' +
            '.orbitmap-offline { position: absolute; left: 0; right: 0; bottom: 16px; z-index: 900;' +
            '  text-align: center; font: 10px/14px sans-serif; color: #444; background: rgba(255,255,255,0.6);' +
            '  pointer-events: none; display: none; }';
        document.head.appendChild(css);
    }

    // The car: a dot, with an arrow once the direction of travel is known.
    function carIcon() {
        return L.divIcon({
            className: 'orbitmap-car', iconSize: [28, 28], iconAnchor: [14, 14],
            html: '<div class="orbitmap-car-body"><svg width="28" height="28" viewBox="0 0 28 28">' +
                '<path class="arrow" d="M14 0 L21 11 L7 11 Z" fill="#1a1a1a" stroke="#fff" stroke-width="1.2"/>' +
                '<circle cx="14" cy="14" r="5.5" fill="#1f6fe0" stroke="#fff" stroke-width="2"/></svg></div>'
        });
    }

    function applyHeading() {
        var el = state.marker && state.marker.getElement();
        if (!el)
            return;
        var body = el.firstChild;
        if (state.heading === null) {
            el.classList.remove('heading');
            body.style.transform = '';
        } else {
            el.classList.add('heading');
            body.style.transform = 'rotate(' + state.heading + 'deg)';
        }
    }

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
        addStyles();
        if (config.tileUrl) {
            var tiles = L.tileLayer(config.tileUrl, {
                maxZoom: 19,
                attribution: config.attribution || ''
            });
            // With no tile reachable the map says so, discreetly; the route
            // and the marker draw on the grey background all the same.
            tiles.on('loading', function () { state.tileErrors = 0; state.tilesLoaded = 0; });
            tiles.on('tileerror', function () { state.tileErrors++; showOffline(); });
            tiles.on('tileload', function () { state.tilesLoaded++; showOffline(); });
            tiles.addTo(map);
        }
        map.setView(home, zoomForLevel(level), { animate: false });
        state.marker = L.marker(home, { icon: carIcon(), keyboard: false, interactive: false }).addTo(map);
        state.offlineLine = document.createElement('div');
        state.offlineLine.className = 'orbitmap-offline';
        state.offlineLine.textContent = texts.offline || '';
        map.getContainer().appendChild(state.offlineLine);
        // A drag means the user wants to look around: stop following until
        // the program says so again (the key C, the next clip).
        // Told on every drag: the program's "follow again" may still be on its way.
        map.on('dragstart', function () {
            state.following = false;
            tell('dragged');
        });
        map.on('zoomend', function () { tell('zoomed', map.getZoom()); });
        map.on('click', function (e) {
            clickRoute(e.containerPoint);
            tell('placeClicked', e.latlng.lat, e.latlng.lng);
        });
        // The library's place search takes the visible area.
        map.on('moveend', function () {
            var b = map.getBounds();
            tell('areaChanged', b.getSouth(), b.getWest(), b.getNorth(), b.getEast());
        });
        state.map = map;
        connectBridge();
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
        if (state.following)
            state.map.setView([lat, lng], zoom, { animate: false });
        else if (zoom !== state.map.getZoom())
            state.map.setZoom(zoom, { animate: false });
        state.moves++;
    }

    function showOffline() {
        if (!state.offlineLine)
            return;
        state.offlineLine.style.display = state.tileErrors > 0 && state.tilesLoaded === 0 ? 'block' : 'none';
    }

    // Following again: back to the car at the zoom the user chose.
    function follow() {
        state.following = true;
        if (state.map)
            state.map.setView(state.marker.getLatLng(), state.map.getZoom(), { animate: false });
    }

    function setHeading(deg) {
        state.heading = (deg === null || deg === undefined || !isFinite(deg)) ? null : Number(deg);
        applyHeading();
    }

    function legendControl(legend) {
        var control = L.control({ position: 'topright' });
        control.onAdd = function () {
            var box = L.DomUtil.create('div', 'orbitmap-legend');
            var bar = L.DomUtil.create('div', 'bar', box);
            legend.colours.forEach(function (c) {
                L.DomUtil.create('span', '', bar).style.background = c;
            });
            var labels = L.DomUtil.create('div', 'labels', box);
            legend.labels.forEach(function (t) {
                L.DomUtil.create('span', '', labels).textContent = t;
            });
            return box;
        };
        return control;
    }

    var MARK_COLOURS = ['#e0182d', '#8e44ad', '#ff8c00'];

    // The trip's route as one layer, replaced once per clip: the clip on
    // screen bright, the other clips of the trip dimmer, marks on top. Every
    // route draws on the one canvas: a renderer stays on the map with its
    // canvas when its lines go, so a new one per clip would pile them up.
    function setRoute(data, generation) {
        if (!state.map)
            return;
        if (state.route)
            state.map.removeLayer(state.route);
        if (state.legend)
            state.map.removeControl(state.legend);
        if (!state.renderer)
            state.renderer = L.canvas({ padding: 0.5 });
        var renderer = state.renderer;
        var group = L.featureGroup();
        var segments = [];
        (data.clips || []).forEach(function (clip) {
            clip.runs.forEach(function (run) {
                var latlngs = run.p.map(function (p) { return [p[0], p[1]]; });
                var style = { renderer: renderer, color: run.c, interactive: false,
                              weight: clip.current ? 4 : 3, opacity: clip.current ? 0.95 : 0.35 };
                var layer = latlngs.length > 1 ? L.polyline(latlngs, style)
                    : L.circleMarker(latlngs[0], L.extend({ radius: 2, fillOpacity: style.opacity, fillColor: run.c }, style));
                layer.orbitClip = clip.id;
                group.addLayer(layer);
                for (var i = 0; i < run.p.length; ++i)
                    segments.push({ clip: clip.id, a: run.p[i], b: run.p[i + 1 < run.p.length ? i + 1 : i] });
            });
        });
        (data.clips || []).forEach(function (clip) {
            clip.marks.forEach(function (m) {
                var mark = L.circleMarker([m.lat, m.lng], {
                    renderer: renderer, radius: clip.current ? 5 : 4, weight: 1.5, color: '#ffffff',
                    fillColor: MARK_COLOURS[m.kind] || '#ff8c00', fillOpacity: clip.current ? 1 : 0.5
                });
                mark.orbitClip = clip.id;
                mark.orbitMark = m;
                mark.bindTooltip(m.text, { direction: 'top', offset: [0, -4] });
                mark.on('click', function () { tell('clicked', clip.id, m.t); });
                group.addLayer(mark);
            });
        });
        group.addTo(state.map);
        state.route = group;
        state.routeClips = data.clips || [];
        state.routeSegments = segments;
        if (data.legend) {
            state.legend = legendControl(data.legend);
            state.legend.addTo(state.map);
        }
        state.following = true;
        state.routeGeneration = generation;
        // Drawn once the next frame is out.
        requestAnimationFrame(function () {
            requestAnimationFrame(function () { tell('drawn', generation); });
        });
    }

    // A click near the line goes to the nearest sample of the clip it hit.
    function clickRoute(at) {
        var map = state.map, best = null, bestDistance = CLICK_PIXELS;
        state.routeSegments.forEach(function (s) {
            var a = map.latLngToContainerPoint([s.a[0], s.a[1]]);
            var b = map.latLngToContainerPoint([s.b[0], s.b[1]]);
            var dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
            var t = len2 > 0 ? Math.max(0, Math.min(1, ((at.x - a.x) * dx + (at.y - a.y) * dy) / len2)) : 0;
            var d = Math.hypot(a.x + t * dx - at.x, a.y + t * dy - at.y);
            if (d <= bestDistance) {
                bestDistance = d;
                best = { clip: s.clip, t: t < 0.5 ? s.a[2] : s.b[2] };
            }
        });
        if (best)
            tell('clicked', best.clip, best.t);
        return best;
    }

    // What the page drew, for the program's tests: every line and dot of the
    // route with its colour, and the marks.
    function routeLayers() {
        var out = { lines: [], marks: [] };
        if (!state.route)
            return out;
        state.route.eachLayer(function (layer) {
            if (layer.orbitMark) {
                var p = state.map.latLngToContainerPoint(layer.getLatLng());
                out.marks.push({ clip: layer.orbitClip, lat: layer.getLatLng().lat, lng: layer.getLatLng().lng,
                                 t: layer.orbitMark.t, kind: layer.orbitMark.kind, text: layer.orbitMark.text,
                                 x: p.x, y: p.y });
                return;
            }
            var latlngs = layer.getLatLngs ? layer.getLatLngs() : [layer.getLatLng()];
            out.lines.push({ clip: layer.orbitClip, color: layer.options.color, opacity: layer.options.opacity,
                             points: latlngs.map(function (ll) {
                                 var p = state.map.latLngToContainerPoint(ll);
                                 return [ll.lat, ll.lng, p.x, p.y];
                             }) });
        });
        return out;
    }

    // The place a library search looks around: a circle, or nothing for radius 0.
    function showSearchPlace(lat, lng, radius) {
        if (!state.map)
            return;
        if (state.searchCircle) {
            state.map.removeLayer(state.searchCircle);
            state.searchCircle = null;
        }
        if (!(radius > 0))
            return;
        state.searchCircle = L.circle([lat, lng], { radius: radius, color: '#e0a030', weight: 2, fillOpacity: 0.15 })
            .addTo(state.map);
        state.following = false;
        state.map.fitBounds(state.searchCircle.getBounds(), { animate: false, maxZoom: 17 });
    }

    window.ORBITMAP = {
        initMap: initMap,
        showSearchPlace: showSearchPlace,
        searchPlace: function () {
            return state.searchCircle ? { lat: state.searchCircle.getLatLng().lat, lng: state.searchCircle.getLatLng().lng,
                                          radius: state.searchCircle.getRadius() } : null;
        },
        map: function () { return state.map; },
        marker: function () { return state.marker; },
        moves: function () { return state.moves; },
        setRoute: setRoute,
        routeLayers: routeLayers,
        clickRoute: clickRoute,
        follow: follow,
        following: function () { return state.following; },
        setHeading: setHeading,
        heading: function () { return state.heading; },
        offlineShown: function () { return !!state.offlineLine && state.offlineLine.style.display === 'block'; },
        offlineText: function () { return state.offlineLine ? state.offlineLine.textContent : null; },
        // The program's texts in a language chosen after the page loaded.
        setTexts: function (t) {
            texts = t || {};
            if (state.offlineLine)
                state.offlineLine.textContent = texts.offline || '';
        },
        bridged: function () { return !!state.bridge; }
    };
    window.MapMoveToAuto = MapMoveToAuto;
})();
