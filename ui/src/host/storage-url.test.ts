// The interface's copy of the object-storage URL rule over the native rule's
// table of cases (libs/object-storage/tests/fetch_test.cpp). A third column marks
// where the copy answers differently, and why.
import { describe, expect, it } from "vitest";
import { isBucketName, regionShaped, storageUrlAllows, storageUrlRule, uploadPolicy } from "./storage-url";

const DOMAIN = ".amazonaws.com";
const s3 = (prefix: string, rest: string) => `https://${prefix}${DOMAIN}${rest}`;
const allows = (bucket: string, region: string, url: string) =>
  storageUrlAllows(storageUrlRule(bucket, region, DOMAIN), new URL(url));

// [url, native answer, the copy's answer where it differs]
type Row = [string, boolean, boolean?];
const check = (bucket: string, region: string) => (url: string, native: boolean, copy?: boolean) =>
  expect(allows(bucket, region, url), url).toBe(copy ?? native);

describe("storage URL rule, named bucket in us-east-1", () => {
  const named = check("my-bucket", "us-east-1");

  const hostForms: Row[] = [
    [s3("my-bucket.s3", "/key"), true],
    [s3("my-bucket.s3.us-east-1", "/key"), true],
    [s3("s3", "/my-bucket/key"), true],
    [s3("s3.us-east-1", "/my-bucket/key"), true],
    [s3("MY-BUCKET.S3.US-EAST-1", "/key"), true],
    [s3("my-bucket.s3", ":443/key"), true],
    [s3("my-bucket.s3", ":8443/key"), false],
    [s3("my-bucket.s3", ":80/key"), false],
    [`http://my-bucket.s3${DOMAIN}/key`, false],
    [s3("my-bucket.s3", "/"), true],
    [s3("my-bucket.s3", "/key?a=%2e#%2f"), true],
    [s3("my-bucket", "/key"), false],
    [s3("my-bucket.s3-us-east-1", "/key"), false],
    [`https://${DOMAIN.slice(1)}/my-bucket/key`, false],
    [s3("my-bucket.s3", ".evil.example/key"), false],
    ["https://my-bucket.s3.example.com/key", false],
    ["https://127.0.0.1/my-bucket/key", false],
    ["https://[::1]/my-bucket/key", false],
    [s3("other-bucket.s3", "/key"), false],
    [s3("my-bucket.s3.eu-west-1", "/key"), false],
    [s3("s3.eu-west-1", "/my-bucket/key"), false],
    [s3("s3.not-a-region", "/my-bucket/key"), false],
    [s3("s3.s3", "/my-bucket/key"), false],
  ];
  it.each(hostForms)("host forms, ports and schemes: %s", named);

  const pathStyle: Row[] = [
    [s3("s3", "/my-bucket/k"), true],
    [s3("s3", "/my-bucket//"), true],
    [s3("s3", "/my-bucket/a/b/c.png"), true],
    [s3("s3", "/my-bucket"), false],
    [s3("s3", "/my-bucket/"), false],
    [s3("s3", "/"), false],
    [s3("s3", ""), false],
    [s3("s3", "//key"), false],
    [s3("s3", "/My-Bucket/key"), false],
  ];
  it.each(pathStyle)("path style needs a bucket and a key: %s", named);

  const encoded: Row[] = [
    [s3("my-bucket.s3", "/a%2eb"), false],
    [s3("my-bucket.s3", "/a%2Eb"), false],
    [s3("my-bucket.s3", "/a%2fb"), false],
    [s3("my-bucket.s3", "/a%2Fb"), false],
    [s3("my-bucket.s3", "/a%5cb"), false],
    [s3("my-bucket.s3", "/a%5Cb"), false],
    [s3("s3", "/my-bucket%2fkey"), false],
    [s3("my-bucket.s3", "/a%2"), true],
    [s3("my-bucket.s3", "/a%252e"), true],
    [s3("s3", "/my-bucket/%2e/key"), true],
    [s3("s3", "/my-bucket/%2E%2e/my-bucket/key"), true],
    [s3("s3", "/other/../my-bucket/key"), true],
    [s3("s3", "/my-bucket/key/.."), false],
    [s3("s3", "\\my-bucket\\key"), true],
    [s3("s3", "/my-bucket\\..\\other\\key"), false],
  ];
  it.each(encoded)("encoded separators and dot segments: %s", named);
});

describe("storage URL rule, regions in the host", () => {
  // The copy compares the region with the setting only for a named list;
  // with any bucket it checks the region's shape alone.
  const anyRegion = check("*", "");
  const anyEu = check("*", "eu-west-1");
  const rows: Array<[string, (url: string, native: boolean, copy?: boolean) => void, Row]> = [
    ["any region", anyRegion, [s3("b-1.s3.eu-west-1", "/k"), true]],
    ["any region", anyRegion, [s3("b-1.s3.us-gov-west-1", "/k"), true]],
    ["any region", anyRegion, [s3("b-1.s3", "/k"), true]],
    ["any region", anyRegion, [s3("b-1.s3.eu-west", "/k"), false]],
    ["any region", anyRegion, [s3("b-1.s3.dualstack", "/k"), false]],
    ["any bucket, eu-west-1", anyEu, [s3("b-1.s3.eu-west-1", "/k"), true]],
    ["any bucket, eu-west-1 (copy: shape only)", anyEu, [s3("b-1.s3", "/k"), false, true]],
    ["any bucket, eu-west-1 (copy: shape only)", anyEu, [s3("s3", "/b-1/k"), false, true]],
    ["any bucket, eu-west-1", anyEu, [s3("s3.eu-west-1", "/b-1/k"), true]],
    ["any region", anyRegion, [s3("a.s3.b.s3.eu-west-1", "/k"), true]],
    ["named", check("my-bucket", "us-east-1"), [s3("a.s3.b.s3.us-east-1", "/k"), false]],
    ["named a.s3.b in eu-west-1", check("a.s3.b", "eu-west-1"), [s3("a.s3.b.s3.eu-west-1", "/k"), true]],
  ];
  it.each(rows)("%s: %j", (_name, rule, [url, native, copy]) => rule(url, native, copy));
});

describe("storage URL rule, bucket names in host and path", () => {
  const any = check("*", "us-east-1");
  const rows: Row[] = [
    [s3("abc.s3", "/k"), true],
    [s3("ab.s3", "/k"), false],
    [s3(`${"a".repeat(63)}.s3`, "/k"), true],
    [s3("s3", `/${"a".repeat(64)}/k`), false],
    [s3("s3", `/${"a".repeat(63)}/k`), true],
    [s3("s3", "/ab/k"), false],
    [s3("s3", "/abc/k"), true],
    [s3("s3", "/my_bucket/k"), false],
    [s3("s3", "/-abc/k"), false],
    [s3("s3", "/abc-/k"), false],
    [s3("s3", "/.abc/k"), false],
    [s3("s3", "/10.0.0.1/k"), false],
    // The copy refuses every name of four runs of digits.
    [s3("s3", "/300.1.1.1/k"), true, false],
    [s3("xn--bcher-kva.s3", "/k"), false],
    [s3("bücher.s3", "/k"), false],
  ];
  it.each(rows)("%s", any);
});

describe("storage URL rule, bucket settings", () => {
  const inEast = s3("my-bucket.s3", "/k");
  const inWest = s3("my-bucket.s3.eu-west-1", "/k");
  // [bucket setting, region setting, url, native answer, the copy's answer or its build error]
  const rows: Array<[string, string, string, boolean, boolean | string]> = [
    ["", "us-east-1", inEast, false, false],
    ["my-bucket", "", inEast, false, "ZIVIVUDE_Z3_AVEVUD is required when RAVERODE_Z3_UZEVOZA names buckets"],
    ["my-bucket", "  ", inEast, false, "ZIVIVUDE_Z3_AVEVUD is required when RAVERODE_Z3_UZEVOZA names buckets"],
    ["*", "", inWest, true, true],
    ["*", "us-east-1", inEast, true, true],
    ["*", "us-east-1", inWest, false, true],
    [" alpha , my-bucket ,gamma", "us-east-1", inEast, true, true],
    ["alpha,gamma", "us-east-1", inEast, false, false],
    ["My-Bucket", "us-east-1", inEast, false, 'RAVERODE_Z3_UZEVOZA has an invalid bucket name: "My-Bucket"'],
    ["my-bucket-2", "us-east-1", inEast, false, false],
    ["alpha,*", "us-east-1", inEast, false, 'RAVERODE_Z3_UZEVOZA has an invalid bucket name: "*"'],
    // Only the copy splits on white space and drops empty pieces.
    ["alpha my-bucket", "us-east-1", inEast, false, true],
    [",, my-bucket,,", " us-east-1 ", inEast, true, true],
    [" \t ", "us-east-1", inEast, false, false],
    ["my-bucket my-bucket", "us-east-1", inEast, false, true],
  ];
  it.each(rows)("buckets %j, region %j: %s", (bucket, region, url, _native, copy) => {
    let answer: boolean | string;
    try {
      answer = allows(bucket, region, url);
    } catch (error) {
      answer = (error as Error).message;
    }
    expect(answer).toBe(copy);
  });
});

describe("storage URL helpers", () => {
  it.each([
    ["us-east-1", true], ["ap-southeast-2", true], ["us-gov-west-1", true], ["eu-central-12", true],
    ["us-1", false], ["us--1", false], ["use-1", false], ["u-east-1", false],
    ["us-east-", false], ["us-east-1-", false], ["us-east", false], ["us", false],
    ["", false], ["US-east-1", false], ["us-East-1", false], ["us-east-1a", false],
    ["us-ea5t-1", false], ["us-gov--1", false], ["-us-east-1", false], ["us-east-x", false],
  ])("region %j has the shape: %s", (region, shaped) => expect(regionShaped(region)).toBe(shaped));

  // [name, native answer, the copy's answer where it differs]
  it.each([
    ["abc", true], ["z".repeat(63), true], ["ab", false], ["z".repeat(64), false], ["", false],
    ["a.b-c.9", true], ["my..bucket", false], ["My-bucket", false], ["my_bucket", false], ["my bucket", false],
    ["-abc", false], ["abc-", false], [".abc", false], ["abc.", false],
    ["192.168.0.1", false], ["010.0.0.1", false], ["0.0.0.0", false], ["255.255.255.255", false],
    ["256.1.1.1", true, false], ["300.1.1.1", true, false],
    ["1.2.3", true], ["1.2.3.4.5", true],
    ["xn--abc", false], ["sthree-abc", false], ["amzn-s3-demo-abc", false], ["my-xn--bucket", true],
  ] as Array<[string, boolean, boolean?]>)("bucket name %j: %s", (name, native, copy) =>
    expect(isBucketName(name)).toBe(copy ?? native),
  );

  it("the upload policy of the shipped settings", () => {
    const policy = uploadPolicy("tessaron-assets", "us-east-1", DOMAIN);
    expect(policy).toMatchObject({ maxBytes: 8_388_608, allowedHeaders: ["if-none-match", "content-length"], httpsOnly: true });
    expect(policy.allowsUrl(new URL(s3("tessaron-assets.s3", "/u/i/a")))).toBe(true);
    expect(policy.allowsUrl(new URL(s3("tessaron-assets.s3.eu-west-1", "/u/i/a")))).toBe(false);
  });
});
