#pragma once

#include <QUrl>

// The address the viewer's logo opens in the desktop's browser: the
// "map/homepage" setting when it is a valid http(s) address, otherwise the
// program's own about page. The about page is written from the resources to
// QB731/about.html in the user's data folder (a qrc address means nothing to
// a browser); empty when that file cannot be written. GUI thread only.
QUrl homePageUrl();
