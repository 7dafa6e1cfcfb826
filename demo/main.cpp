// main.cpp — the program driver.
int main() { return 0; }
