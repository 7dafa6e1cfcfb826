// scenes.cpp — placeholder.
