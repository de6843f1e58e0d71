// Built only by the layer checks (tests/layers/CMakeLists.txt), with the
// include paths of the target under test: the first header is one that the
// target may include, so the build gets as far as the second, which it may
// not, and must fail there.
#include REACH_ALLOWED
#include REACH_FORBIDDEN
