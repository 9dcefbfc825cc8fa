// The new-mail list and its look-up.

#include "mailbox/NewMailList.h"

NewMailList::NewMailList(const QStringList &numbers)
{
    // Going through append drops repeated numbers, and the first of each keeps its place.
    for (const QString &number : numbers)
        append(number);
}

bool NewMailList::append(const QString &number)
{
    const qsizetype before = m_index.size();
    // One insert both adds the number and reveals a repeat by the unchanged set size: appending
    // "3" twice leaves a single "3".
    m_index.insert(number);
    if (m_index.size() == before)
        return false;
    m_numbers.append(number);
    return true;
}

void NewMailList::reserve(qsizetype numbers)
{
    m_numbers.reserve(numbers);
    m_index.reserve(numbers);
}
