// Includes one header of the tree, named by LAYER_WALL_HEADER, and nothing else: compiled in a
// target that links the header's layer it builds; in a target that does not, it must not.
#include LAYER_WALL_HEADER

int main() {
  return 0;
}
