#include "renderer_probe.h"

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr char probeVariable[] = "QB731_RENDERER_PROBE";

int msLeft(std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    return left > 0 ? int(left) : 0;
}

} // namespace

RendererProbe::RendererProbe(const QString& program, int argc, char** argv, int timeoutMs)
    : deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs))
{
    int pipeEnds[2];
    if (program.isEmpty() || pipe2(pipeEnds, O_CLOEXEC) != 0) {
        done = true;
        return;
    }
    const QByteArray path = QFile::encodeName(program);
    std::vector<char*> args{const_cast<char*>(path.constData())};
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    QByteArray marker = QByteArray(probeVariable) + "=1";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        if (qstrncmp(*e, probeVariable, sizeof probeVariable - 1) != 0)
            env.push_back(*e);
    }
    env.push_back(marker.data());
    env.push_back(nullptr);

    // Only the answer on stdout counts; what a driver complains about on the
    // way is no business of the terminal.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    if (!qEnvironmentVariableIsSet("QB731_DEBUG"))
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, path.constData(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        done = true;
        return;
    }
    pid = child;
    output = pipeEnds[0];
}

RendererProbe::~RendererProbe()
{
    end();
}

RendererProbeResult RendererProbe::result()
{
    if (done)
        return answer;
    // One line: the renderer. It counts once it is complete, whatever the
    // child does after it.
    QByteArray line;
    while (!line.endsWith('\n') && line.size() < 4096) {
        pollfd fd{output, POLLIN, 0};
        const int ready = poll(&fd, 1, msLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break; // the deadline, or an error
        char buffer[512];
        const ssize_t n = read(output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the child ended without a whole line
        line.append(buffer, int(n));
    }
    if (line.endsWith('\n') && !line.trimmed().isEmpty()) {
        answer.glAvailable = true;
        answer.renderer = QString::fromUtf8(line.trimmed());
    }
    end();
    return answer;
}

void RendererProbe::end()
{
    done = true;
    if (output >= 0)
        close(output);
    output = -1;
    if (pid <= 0)
        return;
    // A child that answered ends at once (it skips its clean-up); one that
    // did not is past its time.
    int status = 0;
    for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        usleep(1000);
    if (waitpid(pid, &status, WNOHANG) == 0)
        kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

bool isRendererProbe()
{
    return qgetenv(probeVariable) == "1";
}

bool currentRenderer(QString* renderer)
{
    QOpenGLContext context;
    if (!context.create())
        return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return false;
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    *renderer = QString::fromLatin1(name ? name : "");
    context.doneCurrent();
    return !renderer->isEmpty();
}

int runRendererProbe(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QString renderer;
    if (!currentRenderer(&renderer))
        return 1;
    std::printf("%s\n", renderer.toUtf8().constData());
    std::fflush(stdout);
    // Tearing down a driver can take longer than the answer took: the
    // parent has what it needs.
    _exit(0);
}
