#include "DataTableBase.h"

#include "HmiAssert.h"

namespace kvz {

unsigned int DataTableBase::rows() const
{
    unsigned int rows = 0;
    for (unsigned int c = 0; c < m_nColumns; ++c) {
        if (m_pColumns[c].getCount() > rows) {
            rows = m_pColumns[c].getCount();
        }
    }
    return rows;
}

Variant& DataTableBase::at(unsigned int row, unsigned int column)
{
    if (column >= m_nColumns) {
        HMI_ASSERT_TEXT("column < mColumns", nullptr);
        // Never index past the column array: hand out a cell of no column.
        static thread_local Variant s_scratch;
        s_scratch.clear();
        return s_scratch;
    }
    return m_pColumns[column][row];
}

void DataTableBase::clear()
{
    for (unsigned int c = 0; c < m_nColumns; ++c) {
        m_pColumns[c].clear();
    }
}

} // namespace kvz
