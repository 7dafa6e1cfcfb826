// iff2png.h — the whole conversion of iff2png, from the input's path to the PNG's, for the
// tool's main and its fuzz target.
#pragma once

#include <string>

// Reads the picture at in_path and writes it to out_path as an indexed PNG. Returns the
// exit status: 0 done, 1 with *message set to one line (file and reason) when it failed.
int iff2png(const std::string& in_path, const std::string& out_path, std::string* message);
