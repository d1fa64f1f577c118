#pragma once

class NamedObject;
class QV_List;
class StringBuffer;

// String-keyed map of owned values. Names are compared byte for byte.
class HashMap {
public:
    explicit HashMap(int buckets);
    HashMap(const HashMap&) = delete;
    HashMap& operator=(const HashMap&) = delete;
    virtual ~HashMap();

    bool put(const char* name, StringBuffer* value);  // takes ownership of value
    bool get(const char* name, StringBuffer& out) const;
    NamedObject* find(const char* name) const;

private:
    int bucketOf(const char* name) const;

    int m_bucketCount;
    QV_List* m_buckets;
};
