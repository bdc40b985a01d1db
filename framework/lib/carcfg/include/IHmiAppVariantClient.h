#ifndef IHMI_APP_VARIANT_CLIENT_H
#define IHMI_APP_VARIANT_CLIENT_H
// IHmiAppVariantClient: an application's own variants. Registered with the
// variant server, it answers the feature numbers of its inclusive range
// [getLowerBoundary(), getUpperBoundary()] that are not coding, internal or
// composite features.
class IHmiAppVariantClient {
public:
    virtual ~IHmiAppVariantClient() {}
    virtual bool isVariantSet(unsigned int id) = 0;
    virtual unsigned int getLowerBoundary() = 0;
    virtual unsigned int getUpperBoundary() = 0;
};

#endif
