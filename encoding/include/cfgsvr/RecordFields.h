// A record's field list, written once: each field's type and name, in wire order. The list
// declares the members (each value-initialised: 0, empty text, empty vector, a default
// record, an empty handle) and gives the record's writer, reader, equality, text and copy
// one place to learn the fields from, so adding a field is one line:
//
//   struct ImageStream {
//     CFGSVR_RECORD_FIELDS(ImageStream,
//                          (int32_t, value1),
//                          (int32_t, value2),
//                          (int64_t, value3),
//                          (::aidl::android::hardware::common::NativeHandle, handle))
//     ...
//   };
//
// A type with a comma in it needs an alias. Up to 16 fields.
#pragma once

#include <cstddef>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal {

// The members of a record in wire order, and the names the text form and the decode
// failure path give them.
template <auto... Members>
struct FieldList {
  const char* record;
  const char* names[sizeof...(Members)];
};

// True for the records that declare their fields with CFGSVR_RECORD_FIELDS.
template <typename T, typename = void>
struct HasFieldList {
  static constexpr bool value = false;
};
template <typename T>
struct HasFieldList<T, decltype(static_cast<void>(T::fieldList()))> {
  static constexpr bool value = true;
};

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal

#define CFGSVR_RECORD_FIELDS(Record, ...)                                              \
  CFGSVR_PP_FOR_EACH_(CFGSVR_PP_DECLARE_FIELD_, CFGSVR_PP_NOTHING_, Record, __VA_ARGS__) \
  /* The field list, for the record's own definitions; not part of its interface. */   \
  static constexpr auto fieldList() {                                                  \
    return ::aidl::vendor::tarvic::hardware::camera::cfgsvr::internal::FieldList<      \
        CFGSVR_PP_FOR_EACH_(CFGSVR_PP_FIELD_MEMBER_, CFGSVR_PP_COMMA_, Record,          \
                            __VA_ARGS__)>{                                             \
        #Record,                                                                       \
        {CFGSVR_PP_FOR_EACH_(CFGSVR_PP_FIELD_NAME_, CFGSVR_PP_COMMA_, Record, __VA_ARGS__)}}; \
  }

// --- the preprocessor underneath -----------------------------------------------------

#define CFGSVR_PP_NOTHING_()
#define CFGSVR_PP_COMMA_() ,
#define CFGSVR_PP_CAT_(a, b) CFGSVR_PP_CAT_I_(a, b)
#define CFGSVR_PP_CAT_I_(a, b) a##b
#define CFGSVR_PP_STRING_(x) CFGSVR_PP_STRING_I_(x)
#define CFGSVR_PP_STRING_I_(x) #x
#define CFGSVR_PP_TYPE_(type, name) type
#define CFGSVR_PP_NAME_(type, name) name

// A field given as (type, name).
#define CFGSVR_PP_DECLARE_FIELD_(Record, field) \
  CFGSVR_PP_TYPE_ field CFGSVR_PP_NAME_ field{};
#define CFGSVR_PP_FIELD_MEMBER_(Record, field) &Record::CFGSVR_PP_NAME_ field
#define CFGSVR_PP_FIELD_NAME_(Record, field) CFGSVR_PP_STRING_(CFGSVR_PP_NAME_ field)

#define CFGSVR_PP_COUNT_(...) \
  CFGSVR_PP_COUNT_I_(__VA_ARGS__, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define CFGSVR_PP_COUNT_I_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, \
                           _16, n, ...)                                                     \
  n

// M(context, x) for every x, with S() between two of them.
#define CFGSVR_PP_FOR_EACH_(M, S, c, ...) \
  CFGSVR_PP_CAT_(CFGSVR_PP_FOR_EACH_, CFGSVR_PP_COUNT_(__VA_ARGS__))(M, S, c, __VA_ARGS__)
#define CFGSVR_PP_FOR_EACH_1(M, S, c, x) M(c, x)
#define CFGSVR_PP_FOR_EACH_2(M, S, c, x, ...) M(c, x) S() CFGSVR_PP_FOR_EACH_1(M, S, c, __VA_ARGS__)
#define CFGSVR_PP_FOR_EACH_3(M, S, c, x, ...) M(c, x) S() CFGSVR_PP_FOR_EACH_2(M, S, c, __VA_ARGS__)
#define CFGSVR_PP_FOR_EACH_4(M, S, c, x, ...) M(c, x) S() CFGSVR_PP_FOR_EACH_3(M, S, c, __VA_ARGS__)
#define CFGSVR_PP_FOR_EACH_5(M, S, c, x, ...) M(c, x) S() CFGSVR_PP_FOR_EACH_4(M, S, c, __VA_ARGS__)
#define CFGSVR_PP_FOR_EACH_6(M, S, c, x, ...) M(c, x) S() CFGSVR_PP_FOR_EACH_5(M, S, c, __VA_ARGS__)
#define CFGSVR_PP_FOR_EACH_7(M, S, c, x, ...) M(c, x) S() CFGSVR_PP_FOR_EACH_6(M, S, c, __VA_ARGS__)
#define CFGSVR_PP_FOR_EACH_8(M, S, c, x, ...) M(c, x) S() CFGSVR_PP_FOR_EACH_7(M, S, c, __VA_ARGS__)
#define CFGSVR_PP_FOR_EACH_9(M, S, c, x, ...) M(c, x) S() CFGSVR_PP_FOR_EACH_8(M, S, c, __VA_ARGS__)
#define CFGSVR_PP_FOR_EACH_10(M, S, c, x, ...) M(c, x) S() CFGSVR_PP_FOR_EACH_9(M, S, c, __VA_ARGS__)
#define CFGSVR_PP_FOR_EACH_11(M, S, c, x, ...) M(c, x) S() CFGSVR_PP_FOR_EACH_10(M, S, c, __VA_ARGS__)
#define CFGSVR_PP_FOR_EACH_12(M, S, c, x, ...) M(c, x) S() CFGSVR_PP_FOR_EACH_11(M, S, c, __VA_ARGS__)
#define CFGSVR_PP_FOR_EACH_13(M, S, c, x, ...) M(c, x) S() CFGSVR_PP_FOR_EACH_12(M, S, c, __VA_ARGS__)
#define CFGSVR_PP_FOR_EACH_14(M, S, c, x, ...) M(c, x) S() CFGSVR_PP_FOR_EACH_13(M, S, c, __VA_ARGS__)
#define CFGSVR_PP_FOR_EACH_15(M, S, c, x, ...) M(c, x) S() CFGSVR_PP_FOR_EACH_14(M, S, c, __VA_ARGS__)
#define CFGSVR_PP_FOR_EACH_16(M, S, c, x, ...) M(c, x) S() CFGSVR_PP_FOR_EACH_15(M, S, c, __VA_ARGS__)
