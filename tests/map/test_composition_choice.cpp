// How the viewer's window is composed: from the OpenGL renderer the system
// reports and the settings that override it, and what the process sets up
// for it before the application object exists.
#include "map/composition_choice.h"

#include <QTest>

Q_DECLARE_METATYPE(Composition)

class TestCompositionChoice : public QObject {
    Q_OBJECT
private slots:
    void choice_data();
    void choice();
    void headless();
    void probedDisplay_data();
    void probedDisplay();
};

void TestCompositionChoice::choice_data()
{
    QTest::addColumn<QByteArray>("setting");      // QB731_COMPOSITION
    QTest::addColumn<QByteArray>("quickBackend"); // QT_QUICK_BACKEND
    QTest::addColumn<bool>("glAvailable");
    QTest::addColumn<QString>("renderer");
    QTest::addColumn<bool>("probed");
    QTest::addColumn<Composition>("expected");
    // What the process uses on that path: OpenGL everywhere (shared
    // contexts, the web engine's GPU, the platform's OpenGL) or none of it.
    QTest::addColumn<bool>("usesOpenGL");

    const auto sw = Composition::Software;
    const auto gl = Composition::OpenGL;
    // The renderer decides when nothing is set.
    QTest::newRow("llvmpipe") << QByteArray() << QByteArray() << true
                              << "llvmpipe (LLVM 15.0.6, 256 bits)" << true << sw << false;
    QTest::newRow("softpipe") << QByteArray() << QByteArray() << true << "softpipe" << true << sw << false;
    QTest::newRow("swrast") << QByteArray() << QByteArray() << true << "Software Rasterizer" << true << sw << false;
    QTest::newRow("Mesa Intel") << QByteArray() << QByteArray() << true
                                << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << true << gl << true;
    QTest::newRow("AMD") << QByteArray("auto") << QByteArray() << true << "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)"
                         << true << gl << true;
    QTest::newRow("NVIDIA") << QByteArray() << QByteArray() << true << "NVIDIA GeForce GTX 1650/PCIe/SSE2" << true
                            << gl << true;
    QTest::newRow("virtual GPU") << QByteArray() << QByteArray() << true << "virgl (AMD Radeon)" << true << gl << true;
    // A probe that failed, hung or crashed reports no OpenGL.
    QTest::newRow("no OpenGL at all") << QByteArray() << QByteArray() << false << QString() << true << sw << false;
    QTest::newRow("unknown setting is auto") << QByteArray("fast") << QByteArray() << true << "llvmpipe" << true
                                             << sw << false;
    // Our setting wins over everything, without asking OpenGL.
    QTest::newRow("software on a GPU") << QByteArray("software") << QByteArray() << true << "NVIDIA GeForce" << false
                                       << sw << false;
    QTest::newRow("opengl on llvmpipe") << QByteArray(" OpenGL ") << QByteArray() << true << "llvmpipe" << false
                                        << gl << true;
    QTest::newRow("opengl over the toolkit's variable")
        << QByteArray("opengl") << QByteArray("software") << true << "llvmpipe" << false << gl << true;
    // The toolkit's own variable is the user's choice: followed, not probed;
    // its software scene graph needs no OpenGL either.
    QTest::newRow("QT_QUICK_BACKEND=software") << QByteArray() << QByteArray("software") << true << "NVIDIA"
                                               << false << Composition::Inherited << false;
    QTest::newRow("QT_QUICK_BACKEND=rhi on llvmpipe")
        << QByteArray("auto") << QByteArray("rhi") << true << "llvmpipe" << false << Composition::Inherited << true;
}

void TestCompositionChoice::choice()
{
    QFETCH(QByteArray, setting);
    QFETCH(QByteArray, quickBackend);
    QFETCH(bool, glAvailable);
    QFETCH(QString, renderer);
    QFETCH(bool, probed);
    QFETCH(Composition, expected);
    QFETCH(bool, usesOpenGL);

    QCOMPARE(compositionNeedsProbe(setting, quickBackend), probed);
    CompositionInput input{setting, quickBackend, glAvailable, renderer};
    const Composition chosen = chooseComposition(input);
    QCOMPARE(chosen, expected);
    const CompositionSetup setup = compositionSetup(chosen, quickBackend, false);
    QCOMPARE(setup.shareOpenGLContexts, usesOpenGL);
    QCOMPARE(setup.chromiumGpu, usesOpenGL);
    QCOMPARE(setup.platformOpenGL, usesOpenGL);
}

void TestCompositionChoice::headless()
{
    // Without a screen the web engine draws in software whatever was chosen;
    // the rest follows the choice.
    const CompositionSetup gl = compositionSetup(Composition::OpenGL, QByteArray(), true);
    QVERIFY(!gl.chromiumGpu);
    QVERIFY(gl.shareOpenGLContexts);
    QVERIFY(gl.platformOpenGL);
    const CompositionSetup sw = compositionSetup(Composition::Software, QByteArray(), true);
    QVERIFY(!sw.chromiumGpu);
    QVERIFY(!sw.shareOpenGLContexts);
}

void TestCompositionChoice::probedDisplay_data()
{
    QTest::addColumn<QByteArray>("platform"); // QT_QPA_PLATFORM or -platform
    QTest::addColumn<bool>("displayServer");  // DISPLAY or WAYLAND_DISPLAY set
    QTest::addColumn<bool>("headless");
    QTest::addColumn<bool>("probed");
    QTest::newRow("default on X11") << QByteArray() << true << false << true;
    QTest::newRow("xcb") << QByteArray("xcb") << true << false << true;
    QTest::newRow("wayland with options") << QByteArray("wayland:nohintfiles") << true << false << true;
    QTest::newRow("no display server") << QByteArray() << false << false << false;
    QTest::newRow("offscreen") << QByteArray("offscreen") << true << true << false;
    QTest::newRow("offscreen with options") << QByteArray("Offscreen:enable_fonts") << true << true << false;
    QTest::newRow("minimal") << QByteArray("minimal") << false << true << false;
}

void TestCompositionChoice::probedDisplay()
{
    QFETCH(QByteArray, platform);
    QFETCH(bool, displayServer);
    QFETCH(bool, headless);
    QFETCH(bool, probed);
    QCOMPARE(isHeadlessPlatform(platform), headless);
    QCOMPARE(displayCanBeProbed(platform, displayServer), probed);
}

QTEST_GUILESS_MAIN(TestCompositionChoice)
#include "test_composition_choice.moc"
