#include "containers/HashMap.h"

#include <cstring>
#include <new>

#include "containers/LinkedList.h"
#include "containers/NamedObject.h"
#include "crypto/Md5.h"
#include "crypto/ZipCRC.h"
#include "text/StringBuffer.h"

HashMap::HashMap(int buckets) : m_bucketCount(buckets > 0 ? buckets : 100) {
    m_buckets = new (std::nothrow) LinkedList[static_cast<size_t>(m_bucketCount)];
    if (!m_buckets) m_bucketCount = 0;
}

HashMap::~HashMap() { delete[] m_buckets; }

// The bucket is the CRC-32 of the MD5 digest of the name.
int HashMap::bucketOf(const char* name) const {
    uint8_t digest[16];
    Md5 md5;
    md5.update(name, static_cast<uint32_t>(std::strlen(name)));
    md5.final(digest);
    return static_cast<int>(crc32Buffer(digest, 16) % static_cast<uint32_t>(m_bucketCount));
}

NamedObject* HashMap::find(const char* name) const {
    if (!name || m_bucketCount == 0) return nullptr;
    for (LinkedListItem* item = m_buckets[bucketOf(name)].last(); item; item = item->previous()) {
        NamedObject* entry = item->payload();
        if (entry && entry->name().equals(name)) return entry;
    }
    return nullptr;
}

bool HashMap::put(const char* name, StringBuffer* value) {
    if (!name || m_bucketCount == 0) {
        delete value;
        return false;
    }
    if (NamedObject* entry = find(name)) {
        entry->replaceValue(value);
        return true;
    }
    NamedObject* entry = new (std::nothrow) NamedObject(name, value);
    if (!entry) {
        delete value;
        return false;
    }
    if (!m_buckets[bucketOf(name)].appendNamed(entry)) {
        delete entry;
        return false;
    }
    return true;
}

bool HashMap::get(const char* name, StringBuffer& out) const {
    out.clear();
    NamedObject* entry = find(name);
    if (!entry) return false;
    if (entry->value()) out.setSb(*entry->value());
    return true;
}
