#include <cstdio>

int main() {
  std::puts("morva: not built yet");
  return 0;
}
