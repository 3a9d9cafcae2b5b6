#include <iostream>

int main() {
  std::cerr << "registry-secret: not built yet\n";
  return 1;
}
