// The table of an exact dict as CPython 3.12 and 3.13 lay it out (with the global lock), which
// no public header declares, for the two reads that pay for knowing it: the items of a dict in
// one pass without a call per item, and the values of a dict just copied, set in place.
//
// Only a combined table whose keys are all strs is read (the kind that a dict display, a JSON
// object and a copy of either have). Anything else, and every other version of CPython, tells
// the caller to take the public API instead (`kDictLayoutKnown` is false there).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace common {

#if PY_VERSION_HEX >= 0x030C0000 && PY_VERSION_HEX < 0x030E0000 && !defined(Py_GIL_DISABLED)
inline constexpr bool kDictLayoutKnown = true;
#else
inline constexpr bool kDictLayoutKnown = false;
#endif

// The str-keyed entries of an exact dict, in the order of insertion: a key and a value each;
// an entry of a deleted item has no value. Empty (`known()` false) for a dict laid out
// otherwise.
class StrKeyedEntries {
  public:
    struct Entry {
        PyObject* key;
        PyObject* value;
    };

    explicit StrKeyedEntries(PyObject* dict) noexcept {
        if constexpr (kDictLayoutKnown) {
            auto* object = reinterpret_cast<PyDictObject*>(dict);
            if (object->ma_values != nullptr) return;  // a split table
            auto* table = reinterpret_cast<char*>(object->ma_keys);
            TableHead head;
            std::memcpy(&head, table, sizeof head);
            if (head.kind != kStrKeys || head.log2_index_bytes >= 8 * sizeof(std::size_t)) return;
            entries_ = reinterpret_cast<Entry*>(table + sizeof head +
                                                (std::size_t{1} << head.log2_index_bytes));
            count_ = head.entries;
            table_refcount_ = head.refcount;
        } else {
            (void)dict;
        }
    }

    bool known() const noexcept { return entries_ != nullptr; }
    // The entries, deleted ones included; only when known().
    Entry* begin() const noexcept { return entries_; }
    Entry* end() const noexcept { return entries_ + count_; }
    std::size_t size() const noexcept { return static_cast<std::size_t>(count_); }
    // Whether the table is the dict's alone (a copy just made has its own).
    bool table_is_own() const noexcept { return table_refcount_ == 1; }

  private:
    // The head of the table: then its hash index of 2**log2_index_bytes bytes, then the entries.
    struct TableHead {
        Py_ssize_t refcount;
        std::uint8_t log2_size;
        std::uint8_t log2_index_bytes;
        std::uint8_t kind;  // kStrKeys: every key a str, entries of a key and a value
        std::uint32_t version;
        Py_ssize_t usable;
        Py_ssize_t entries;  // entries used, deleted ones included
    };
    static constexpr std::uint8_t kStrKeys = 1;

    Entry* entries_ = nullptr;
    Py_ssize_t count_ = 0;
    Py_ssize_t table_refcount_ = 0;
};

}  // namespace common
