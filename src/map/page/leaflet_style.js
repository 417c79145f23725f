// Leaflet's style sheet, written while the head is parsed so that the page's
// later scripts wait for it: the map needs its layout rules when it is built,
// and the marker icon's address is read from them.
document.write('<link rel="stylesheet" type="text/css" href="qrc:/map/leaflet.css">');
