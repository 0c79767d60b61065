/*
 * Builds a Huffman code from weighted symbols and decodes symbols with it bit by bit. AddSymbol
 * only collects leaves in mEntries; Build joins them into a tree, keeps the joining nodes in
 * mInternal and has AssignCodes write code and length into each leaf, so it must run after the
 * entries change and before Decode. Child and root pointers are raw and point into nodes that
 * those two vectors own.
 */
#include "anim/SymbolCodeTable.h"

#include "core/BitBuffer.h"

#include <map>

void SymbolCodeTable::Clear()
{
    mEntries.clear();
    mInternal.clear();
    mpRoot = nullptr;
}

void SymbolCodeTable::AddSymbol(const Symbol& symbol, uint32_t weight)
{
    for (const std::unique_ptr<Node>& entry : mEntries) {
        if (entry->mSymbol == symbol) {
            entry->mWeight += weight;
            return;
        }
    }
    auto node = std::make_unique<Node>();
    node->mSymbol = symbol;
    node->mWeight = weight;
    mEntries.push_back(std::move(node));
}

const SymbolCodeTable::Node* SymbolCodeTable::FindSymbol(const Symbol& symbol) const
{
    for (const std::unique_ptr<Node>& entry : mEntries)
        if (entry->mSymbol == symbol)
            return entry.get();
    return nullptr;
}

void SymbolCodeTable::Build()
{
    mInternal.clear();
    mpRoot = nullptr;
    // Equal weights keep their order of insertion: a multimap inserts after
    // the equal keys.
    std::multimap<uint64_t, Node*> queue;
    for (const std::unique_ptr<Node>& entry : mEntries) {
        entry->mpChild[0] = entry->mpChild[1] = nullptr;
        queue.emplace(entry->mWeight, entry.get());
    }
    // The two lightest nodes are joined until one is left. Weights 1, 2 and 4 give 1 + 2 = 3, then
    // 3 + 4 = 7; the symbol of weight 2 ends with length 2 and mCode 2 (child 0, then child 1).
    while (queue.size() > 1) {
        Node* first = queue.begin()->second;
        queue.erase(queue.begin());
        Node* second = queue.begin()->second;
        queue.erase(queue.begin());
        auto joined = std::make_unique<Node>();
        joined->mWeight = first->mWeight + second->mWeight;
        joined->mpChild[0] = first;
        joined->mpChild[1] = second;
        queue.emplace(joined->mWeight, joined.get());
        mInternal.push_back(std::move(joined));
    }
    if (!queue.empty()) {
        // With a single entry the root is its leaf: it gets length 0, and Decode returns it
        // without reading a bit.
        mpRoot = queue.begin()->second;
        AssignCodes(mpRoot, 0, 0);
    }
}

// Recursion follows child 0 only; the walk down child 1 is a loop.
void SymbolCodeTable::AssignCodes(Node* node, uint64_t code, uint32_t depth)
{
    while (node->mpChild[0] != nullptr) {
        AssignCodes(node->mpChild[0], code, depth + 1);
        if (depth < 64)
            code |= uint64_t(1) << depth;
        ++depth;
        node = node->mpChild[1];
    }
    node->mCode = code;
    node->mCodeLength = depth;
}

const Symbol* SymbolCodeTable::Decode(BitBuffer& bits) const
{
    const Node* node = mpRoot;
    if (node == nullptr)
        return nullptr;
    while (node->mpChild[0] != nullptr) {
        if (bits.GetPosition() >= bits.GetSize())
            return nullptr;
        node = node->mpChild[bits.ReadBits(1)];
    }
    return &node->mSymbol;
}

bool SymbolCodeTable::DecodeSymbol(BitBuffer& bits, Symbol& out) const
{
    const Symbol* symbol = Decode(bits);
    if (symbol == nullptr)
        return false;
    out = *symbol;
    return true;
}
