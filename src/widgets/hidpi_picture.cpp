/*
 * Picks the picture file that suits the screens and gives sizes in logical pixels, so layouts come
 * out alike for either resolution.
 */
#include "widgets/hidpi_picture.h"

#include <QFile>
#include <QGuiApplication>

QPixmap loadPicture(const QString& path)
{
    // The application's ratio is the highest of its screens, so one dense screen is enough.
    if (qGuiApp && qGuiApp->devicePixelRatio() > 1.0) {
        const int dot = path.lastIndexOf(QLatin1Char('.'));
        const QString twice = dot < 0 ? path + QLatin1String("@2x") : path.left(dot) + QLatin1String("@2x") + path.mid(dot);
        if (QFile::exists(twice)) {
            QPixmap picture(twice);
            picture.setDevicePixelRatio(2.0);
            return picture;
        }
    }
    return QPixmap(path);
}

QSize logicalSize(const QPixmap& picture)
{
    return picture.deviceIndependentSize().toSize();
}
