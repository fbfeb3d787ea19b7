#include <cstdio>

int main(int argc, char** argv) {
  std::puts("brivel 0.1.0");
  return 0;
}
