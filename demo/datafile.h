// datafile.h — where the driver finds its data file "height.raw": the working directory first,
// then beside the executable, then the installed data directory, or the one file --height names.
#pragma once

#include <string>

// The name to hand to readfile. A named file (from --height) is used as it stands. Otherwise
// the first place that holds anything called "height.raw"; when none does, "height.raw" itself,
// so that readfile says NOT FOUND for it as ever, and the program's exit then adds one line on
// standard error saying where it looked.
std::string height_file(bool named, const std::string& name);

// The page is loaded: nothing to add at exit.
void height_file_loaded();

// The program's icon, torulux.png: beside the executable (the build makes it there), else where
// the install puts it, from the executable's directory; empty when neither holds it.
std::string icon_file();

// The folder of the attract key scripts the tour plays: beside the executable (the build copies
// them there), else in the installed data directory; empty when neither holds it.
std::string attract_dir();
