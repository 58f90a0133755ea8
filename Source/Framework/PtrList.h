#pragma once
// Singly linked list of item pointers. Each node says whether the list owns its item;
// owned items are deleted when their node is removed or the list is cleared. The list
// carries its own cursor for First/Next walks, so a walk must not call anything that
// walks the same list, and walks over one list are never nested.

template <typename T>
class PtrList {
public:
    PtrList() = default;
    ~PtrList() { Clear(); }
    PtrList(const PtrList&) = delete;
    PtrList& operator=(const PtrList&) = delete;

    // Appends item; into an empty list the new node also becomes the cursor.
    bool PushBack(T* item, bool owned)
    {
        if (!item)
            return false;
        Node* node = new Node{item, nullptr, owned};
        if (tail)
            tail->next = node;
        else
            head = cursor = node;
        tail = node;
        ++count;
        return true;
    }

    // Inserts item before the head; into an empty list it also becomes tail and cursor.
    bool PushFront(T* item, bool owned)
    {
        if (!item)
            return false;
        Node* node = new Node{item, head, owned};
        if (!head)
            tail = cursor = node;
        head = node;
        ++count;
        return true;
    }

    // Unlinks the first node holding item. A cursor on that node moves on to the next
    // one, so a walk that removes its current item continues with the following item.
    // With allowDelete false an owned item is handed back to the caller instead of
    // being deleted.
    bool Remove(T* item, bool allowDelete)
    {
        if (!item)
            return false;
        Node* previous = nullptr;
        Node* node = head;
        while (node && node->item != item) {
            previous = node;
            node = node->next;
        }
        if (!node)
            return false;
        if (cursor == node)
            cursor = node->next;
        if (previous)
            previous->next = node->next;
        else
            head = node->next;
        if (tail == node)
            tail = previous;
        --count;
        if (!allowDelete)
            node->owned = false;
        if (node->owned)
            delete node->item;
        delete node;
        return true;
    }

    // Frees every node and every owned item.
    void Clear()
    {
        Node* node = head;
        while (node) {
            Node* next = node->next;
            if (node->owned && node->item)
                delete node->item;
            delete node;
            node = next;
        }
        head = tail = cursor = nullptr;
        count = 0;
    }

    int GetCount() const { return count; }

    // The item itself when a node holds it, else null; the cursor does not move.
    T* Find(const T* item) const
    {
        if (!item)
            return nullptr;
        for (Node* node = head; node; node = node->next)
            if (node->item == item)
                return node->item;
        return nullptr;
    }

    // Unlinks the nodes from the head one by one and hands each item, with whether its
    // node owned it, to release before the node is freed; the list is empty afterwards.
    // Lets an owner tear items down in its own way instead of plain deletion.
    template <typename Release>
    void Drain(Release release)
    {
        while (Node* node = head) {
            head = node->next;
            if (!head)
                tail = nullptr;
            if (cursor == node)
                cursor = head;
            --count;
            T* item = node->item;
            const bool owned = node->owned;
            delete node;
            release(item, owned);
        }
        head = tail = cursor = nullptr;
        count = 0;
    }

    // Hands every item, in order, to visit without moving the cursor, so that a const
    // owner can walk its list (and a walk costs one step per item, unlike GetAt).
    template <typename Visit>
    void ForEach(Visit visit) const
    {
        for (const Node* node = head; node; node = node->next)
            visit(node->item);
    }

    // The n-th item (from 0) without moving the cursor; null out of range.
    T* GetAt(int n) const
    {
        Node* node = NodeAt(n);
        return node ? node->item : nullptr;
    }

    // Puts the cursor on the n-th node; out of range the cursor is reset to null.
    T* SeekTo(int n)
    {
        cursor = NodeAt(n);
        return cursor ? cursor->item : nullptr;
    }

    T* First()
    {
        cursor = head;
        return cursor ? cursor->item : nullptr;
    }

    // Past the end the cursor stays null, so further calls keep returning null.
    T* Next()
    {
        if (!cursor)
            return nullptr;
        cursor = cursor->next;
        return cursor ? cursor->item : nullptr;
    }

private:
    struct Node {
        T* item;
        Node* next;
        bool owned;
    };

    Node* NodeAt(int n) const
    {
        if (n < 0 || n >= count)
            return nullptr;
        Node* node = head;
        while (n-- > 0)
            node = node->next;
        return node;
    }

    Node* head = nullptr;
    Node* tail = nullptr;
    Node* cursor = nullptr;
    int count = 0;
};
