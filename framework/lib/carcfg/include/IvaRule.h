#ifndef IVA_RULE_H
#define IVA_RULE_H
// The IVA rule table: how the variant server derives its internal (IVA)
// features from the coding (VA) features, once, when it starts. Generated
// from the variant description of the head unit (see tools/hmigen); applied
// in table order.
//
//   copy   IVA <- VA                          (one term)
//   false  IVA <- false                       (no term)
//   or     IVA <- VA or VA or ...             (nCount terms)
//   and    IVA <- VA and VA and ...           (nCount terms)
//   run    IVA + i <- VA + i, i < nCount      (one term: the first VA)

enum EIvaRuleKind { eIvaRuleCopy = 0, eIvaRuleFalse = 1, eIvaRuleOr = 2, eIvaRuleAnd = 3, eIvaRuleRun = 4 };

struct IVA_RULE {
    unsigned short nIva;       // (first) IVA feature
    unsigned char eKind;       // EIvaRuleKind
    unsigned char nCount;      // number of terms; a run: number of IVA features
    unsigned short nFirstTerm; // index of the first term in sIVA_RULE_TERMS
};

extern const IVA_RULE sIVA_RULES[];
extern const unsigned int sIVA_RULES_COUNT;
extern const unsigned short sIVA_RULE_TERMS[];
extern const unsigned int sIVA_RULE_TERMS_COUNT;

#endif
