// Everything a record does, from its field list (CFGSVR_RECORD_FIELDS in its header): the
// framed writer and reader, equality, the text form and the independent copy. A record's
// source is its descriptor and one CFGSVR_DEFINE_RECORD line.
#pragma once

#include <cfgsvr/DecodeFailure.h>
#include <cfgsvr/RecordFields.h>
#include <cfgsvr/RecordFraming.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>

#include "RecordDup.h"
#include "RecordText.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal {

template <typename R, auto... M>
binder_status_t writeFields(const R& record, AParcel* parcel, const FieldList<M...>& list) {
  int32_t position = AParcel_getDataPosition(parcel);
  return writeFieldsAt(record, parcel, &position, list);
}

// A failure is noted as this record's: a caller that reads the record on its own sees
// "AssetInfo: client: STATUS_BAD_VALUE", and a record around it adds its own field.
template <typename R, auto... M>
binder_status_t readFields(R* record, const AParcel* parcel, const FieldList<M...>& list) {
  int32_t position = AParcel_getDataPosition(parcel);
  return readFieldsAt(record, parcel, &position, list);
}

template <typename R, auto... M>
bool equalFields(const R& a, const R& b, const FieldList<M...>& /*list*/) {
  return std::tie(a.*M...) == std::tie(b.*M...);
}

template <typename R, auto... M, size_t... N>
std::string fieldsText(const R& record, const FieldList<M...>& list,
                       std::index_sequence<N...> /*indices*/) {
  RecordText text(list.record);
  static_cast<void>((text.field(list.names[N], record.*M), ...));
  return text.str();
}

template <typename R, auto... M>
R dupFields(const R& record, const FieldList<M...>& /*list*/) {
  R copy;
  static_cast<void>(((copy.*M = dupValue(record.*M)), ...));
  return copy;
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal

// The members every record exports, defined from its field list. Use in the record's
// namespace.
#define CFGSVR_DEFINE_RECORD(Record)                                             \
  binder_status_t Record::writeToParcel(AParcel* parcel) const {                 \
    return internal::writeFields(*this, parcel, internal::kFields<Record>);      \
  }                                                                              \
  binder_status_t Record::readFromParcel(const AParcel* parcel) {                \
    return internal::readFields(this, parcel, internal::kFields<Record>);        \
  }                                                                              \
  bool Record::operator==(const Record& rhs) const {                             \
    return internal::equalFields(*this, rhs, internal::kFields<Record>);         \
  }                                                                              \
  bool Record::operator!=(const Record& rhs) const { return !(*this == rhs); }   \
  std::string Record::toString() const {                                         \
    return internal::fieldsText(                                                 \
        *this, internal::kFields<Record>,                                        \
        std::make_index_sequence<std::size(internal::kFields<Record>.names)>{}); \
  }

// dup() too, for the records that own descriptors: each descriptor duplicated, everything
// else copied.
#define CFGSVR_DEFINE_RECORD_WITH_DUP(Record) \
  CFGSVR_DEFINE_RECORD(Record)                \
  Record Record::dup() const { return internal::dupFields(*this, internal::kFields<Record>); }
