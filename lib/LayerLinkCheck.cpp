// The program of a layer's link check (lib/CMakeLists.txt): it calls
// nothing itself; the layer's objects are linked in whole around it.
int main() { return 0; }
