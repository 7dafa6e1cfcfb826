// platform.cpp — placeholder until the back ends land.
