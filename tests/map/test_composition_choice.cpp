// How the viewer's window is composed: from the OpenGL renderer the system
// reports and the settings that override it.
#include "map/composition_choice.h"

#include <QTest>

Q_DECLARE_METATYPE(Composition)

class TestCompositionChoice : public QObject {
    Q_OBJECT
private slots:
    void choice_data();
    void choice();
};

void TestCompositionChoice::choice_data()
{
    QTest::addColumn<QByteArray>("setting");      // QB731_COMPOSITION
    QTest::addColumn<QByteArray>("quickBackend"); // QT_QUICK_BACKEND
    QTest::addColumn<bool>("glAvailable");
    QTest::addColumn<QString>("renderer");
    QTest::addColumn<bool>("probed");
    QTest::addColumn<Composition>("expected");

    const auto sw = Composition::Software;
    const auto gl = Composition::OpenGL;
    // The renderer decides when nothing is set.
    QTest::newRow("llvmpipe") << QByteArray() << QByteArray() << true
                              << "llvmpipe (LLVM 15.0.6, 256 bits)" << true << sw;
    QTest::newRow("softpipe") << QByteArray() << QByteArray() << true << "softpipe" << true << sw;
    QTest::newRow("swrast") << QByteArray() << QByteArray() << true << "Software Rasterizer" << true << sw;
    QTest::newRow("Mesa Intel") << QByteArray() << QByteArray() << true
                                << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << true << gl;
    QTest::newRow("AMD") << QByteArray("auto") << QByteArray() << true << "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)"
                         << true << gl;
    QTest::newRow("NVIDIA") << QByteArray() << QByteArray() << true << "NVIDIA GeForce GTX 1650/PCIe/SSE2" << true
                            << gl;
    QTest::newRow("virtual GPU") << QByteArray() << QByteArray() << true << "virgl (AMD Radeon)" << true << gl;
    QTest::newRow("no OpenGL at all") << QByteArray() << QByteArray() << false << QString() << true << sw;
    QTest::newRow("unknown setting is auto") << QByteArray("fast") << QByteArray() << true << "llvmpipe" << true
                                             << sw;
    // Our setting wins over everything, without asking OpenGL.
    QTest::newRow("software on a GPU") << QByteArray("software") << QByteArray() << true << "NVIDIA GeForce" << false
                                       << sw;
    QTest::newRow("opengl on llvmpipe") << QByteArray(" OpenGL ") << QByteArray() << true << "llvmpipe" << false
                                        << gl;
    QTest::newRow("opengl over the toolkit's variable")
        << QByteArray("opengl") << QByteArray("software") << true << "llvmpipe" << false << gl;
    // The toolkit's own variable is the user's choice: followed, not probed.
    QTest::newRow("QT_QUICK_BACKEND=software") << QByteArray() << QByteArray("software") << true << "NVIDIA"
                                               << false << Composition::Inherited;
    QTest::newRow("QT_QUICK_BACKEND=rhi on llvmpipe")
        << QByteArray("auto") << QByteArray("rhi") << true << "llvmpipe" << false << Composition::Inherited;
}

void TestCompositionChoice::choice()
{
    QFETCH(QByteArray, setting);
    QFETCH(QByteArray, quickBackend);
    QFETCH(bool, glAvailable);
    QFETCH(QString, renderer);
    QFETCH(bool, probed);
    QFETCH(Composition, expected);

    QCOMPARE(compositionNeedsProbe(setting, quickBackend), probed);
    CompositionInput input{setting, quickBackend, glAvailable, renderer};
    QCOMPARE(chooseComposition(input), expected);
}

QTEST_GUILESS_MAIN(TestCompositionChoice)
#include "test_composition_choice.moc"
