#pragma once

#include <string>

// This program's decoder module (qb731avdec.so, see av_video_decoder.h),
// looked for beside the program: installed, in libdir/qb731; in the build
// folder, in lib/qb731. Opened once, by whichever call comes first (any
// thread); opening needs no media framework. When it is missing the
// installed decoders play the clips, and the log says so once.

// The path of the module opened; empty when there is none.
std::string avDecoderModulePath();

// One line for --version naming the decoders in use.
std::string avDecoderModuleLine();

// An entry point of the module by name (a C function it exports), or null
// when the module or the entry is missing.
void* avDecoderModuleSymbol(const char* name);
