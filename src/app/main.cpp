// The program's entry: prepares the process, then runs the viewer (no
// argument, or folders and clip files) or the settings editor (any other
// argument), one instance of each.

#include "app/framework_noise.h"
#include "app/startup.h"
#include "app/single_instance.h"
#include "map/web_engine_environment.h"
#include "player/clip_graph_builder.h"
#include "player/memory_trim.h"
#include "settings/config_window.h"
#include "viewer/front_window.h"
#include "viewer/main_window.h"
#include "viewer/performance_probe.h"
#include "widgets/hidpi_picture.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QSplashScreen>

#include <memory>
#include <cstdio>

namespace {

// The splash: the logo on the window background. There is no splash picture
// of its own in the picture set.
QPixmap splashPicture()
{
    // In the screens' resolution, like the windows' pictures.
    const int ratio = qApp->devicePixelRatio() > 1.0 ? 2 : 1;
    const QSize size(360, 120);
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(QColor(9, 9, 9));
    const QPixmap logo = loadPicture(QStringLiteral(":/gfx_r/2012/qb731_logo.png"));
    QPainter painter(&picture);
    painter.setPen(QColor(62, 62, 59));
    painter.drawRect(QRect(QPoint(0, 0), size).adjusted(0, 0, -1, -1));
    if (!logo.isNull()) {
        const QSize logoSize = logicalSize(logo);
        painter.drawPixmap((size.width() - logoSize.width()) / 2, (size.height() - logoSize.height()) / 2, logo);
    }
    return picture;
}

// Another instance of `mode` runs: it has been asked to take the focus.
bool anotherInstanceRuns(SingleInstance& guard)
{
    return guard.start() == SingleInstance::Outcome::AnotherRuns;
}

int runSettingsEditor(QApplication& app, QSplashScreen& splash)
{
    SingleInstance guard(windowTitleFor(RunMode::Settings));
    if (anotherInstanceRuns(guard))
        return 0;
    ConfigWindow window;
    QObject::connect(&guard, &SingleInstance::focusRequested, &window, [&window] { bringToFront(&window); });
    // The editor is a dialog: OK, Cancel and its exit button end the run.
    QObject::connect(&window, &QDialog::finished, &app, [&app] { app.exit(0); });
    window.show();
    splash.finish(&window);
    return app.exec();
}

int runViewer(QApplication& app, QSplashScreen& splash, const OpenRequest& open)
{
    SingleInstance guard(windowTitleFor(RunMode::Viewer));
    // A viewer that runs already opens them instead.
    guard.setPathsToHandOver(open.paths);
    if (anotherInstanceRuns(guard))
        return 0;
    // For the benchmark of the whole viewer: QB731_PROBE_LOG names its log.
    std::unique_ptr<PerformanceProbe> probe;
    if (const QString log = qEnvironmentVariable("QB731_PROBE_LOG"); !log.isEmpty())
        probe = std::make_unique<PerformanceProbe>(log);
    // Destroyed before the splash and the application: it ends the clip's
    // pipeline while the framework is still there.
    MainWindow window(nullptr, Qt::FramelessWindowHint);
    window.setWindowTitle(windowTitleFor(RunMode::Viewer));
    QObject::connect(&guard, &SingleInstance::focusRequested, &window, [&window] { bringToFront(&window); });
    QObject::connect(&guard, &SingleInstance::openRequested, &window, [&window](const QStringList& paths) {
        window.openPaths(openRequestFor(paths));
        bringToFront(&window);
    });
    window.show();
    app.processEvents();
    splash.finish(&window);
    window.openPaths(open);
    ClipGraphBuilder::preloadComponents();
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    // The probe of the OpenGL renderer is this executable again.
    if (isRendererProbe())
        return runRendererProbe(argc, argv);
    // Help and version need neither the media framework nor a display.
    const StartRequest early = startRequestFor(argumentsOf(argc, argv));
    if (early.action == StartRequest::Action::Help || early.action == StartRequest::Action::Version) {
        const QString text = early.action == StartRequest::Action::Help ? commandLineHelp() : versionText();
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    keepHeapsTrimmed();
    // Its probe runs while the media framework starts.
    MapCompositionStart composition(argc, argv);

    // The media framework takes its own options (--gst-*) out first.
    if (!initMediaFramework(&argc, &argv))
        return 1;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    quietFrameworkNoise();
    composition.prepare();

    // Takes the toolkit's options (-style, -platform, ...) out of argc/argv.
    QApplication app(argc, argv);
    // Before the map's web view exists.
    composition.finish();
    app.setWindowIcon(QIcon(QStringLiteral(":/gfx_r/2012/ico_256.ico")));
    chooseInterfaceLanguage(QLocale::system());

    const StartRequest request = startRequestFor(argumentsOf(argc, argv));
    // The menu entry of the mode: a Wayland compositor shows its name and icon.
    QGuiApplication::setDesktopFileName(request.mode() == RunMode::Viewer ? QStringLiteral("org.qb731.Companion")
                                                                          : QStringLiteral("org.qb731.Companion.Settings"));

    QSplashScreen splash(splashPicture());
    splash.show();
    app.processEvents();

    return request.mode() == RunMode::Viewer ? runViewer(app, splash, request.open) : runSettingsEditor(app, splash);
}
