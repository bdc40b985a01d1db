#ifndef KVZ_DATA_TABLE_BASE_H
#define KVZ_DATA_TABLE_BASE_H
// DataTableBase: a table stored column by column; each column maps a row
// index to its cell. The columns belong to the caller (usually a derived
// table that holds them as a member array).
#include "Map.h"
#include "Variant.h"

namespace kvz {

class DataTableBase {
public:
    typedef Map<unsigned int, Variant> Column;

    DataTableBase(Column* columns, unsigned int count) : m_pColumns(columns), m_nColumns(columns != nullptr ? count : 0) {}

    // The largest entry count of any column.
    unsigned int rows() const;
    unsigned int columns() const { return m_nColumns; }
    // The cell, created empty when missing. A column out of range is reported
    // and answered with a scratch cell that belongs to no column.
    Variant& at(unsigned int row, unsigned int column);
    // Destroys every cell and releases each column's buckets and node blocks.
    void clear();

private:
    Column* m_pColumns;
    unsigned int m_nColumns;
};

} // namespace kvz

#endif
