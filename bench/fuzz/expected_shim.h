// Debian's clang 14 cannot use the standard library's std::expected (it needs newer
// concepts support). The fuzz build includes this first: it supplies the small part of
// std::expected that the fuzzed sources use, and nothing when the real one is there.
#pragma once
#include <version>
#if !defined(__cpp_lib_expected)
#include <utility>
#include <variant>
namespace std {
template <class E>
class unexpected {
 public:
  explicit unexpected(E e) : e_(std::move(e)) {}
  E& error() { return e_; }

 private:
  E e_;
};
template <class E>
unexpected(E) -> unexpected<E>;
template <class T, class E>
class expected {
 public:
  expected(T v) : v_(std::in_place_index<0>, std::move(v)) {}
  template <class U>
  expected(unexpected<U> u) : v_(std::in_place_index<1>, E(std::move(u.error()))) {}
  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return std::get<0>(v_); }
  const T& operator*() const { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  const E& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};
}  // namespace std
#endif
