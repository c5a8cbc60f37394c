#pragma once

// The result type of operations that fail in normal use, `tl::expected<T, E>`, made
// [[nodiscard]]: a dropped result is a dropped error. The attribute must be on the first
// declaration of the class template, so the build includes this header ahead of every translation
// unit (see the root CMakeLists.txt); sources keep including <tl/expected.hpp> as before. To drop
// a result on purpose, cast the call to void and say why.

namespace tl {
template <class T, class E>
class [[nodiscard]] expected;
}  // namespace tl
