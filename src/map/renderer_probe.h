#pragma once

#include <QString>

#include <chrono>

// Asks the OpenGL implementation for its renderer in a short-lived child
// process, so that the process which asks never loads an OpenGL driver
// itself: a software driver (llvmpipe) maps all of LLVM, some 30 MB, and
// stays mapped once loaded. The child is the program's own executable,
// started again with QB731_RENDERER_PROBE=1; its main() hands over to
// runRendererProbe() first thing.

struct RendererProbeResult {
    bool glAvailable = false; // the child made a context and reported its renderer
    QString renderer;         // GL_RENDERER
};

// The probe as a child process: started at once, so that it runs while the
// rest of the start-up goes on, and waited for by result(). A child that
// cannot start, crashes, fails or has not answered by the deadline (then it
// is killed) means "no OpenGL".
class RendererProbe {
public:
    // Starts `program` with the program's arguments (so that -platform and
    // the like apply) as the probe.
    RendererProbe(const QString& program, int argc, char** argv, int timeoutMs);
    ~RendererProbe();
    RendererProbe(const RendererProbe&) = delete;
    RendererProbe& operator=(const RendererProbe&) = delete;

    // Waits for the answer, at most until the deadline; the child is gone
    // afterwards.
    RendererProbeResult result();

private:
    void end();

    std::chrono::steady_clock::time_point deadline;
    int pid = -1;
    int output = -1;
    bool done = false;
    RendererProbeResult answer;
};

// The renderer of the OpenGL implementation the toolkit gives windows in
// this process (which loads its driver here); false when no context can be
// made. Needs the application object.
bool currentRenderer(QString* renderer);

// The child's side: true in a process started as the probe.
bool isRendererProbe();

// The child's whole run: makes a context on the platform the program would
// use and writes its renderer to stdout. Returns the exit code.
int runRendererProbe(int argc, char** argv);
