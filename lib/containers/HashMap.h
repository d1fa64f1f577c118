#pragma once

class NamedObject;
class LinkedList;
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
    LinkedList* m_buckets;
};
