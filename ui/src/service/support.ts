// Support requests to the maker's service through the service client: a bug
// report (one description text: the expected behaviour, then the steps
// under the line "Steps to reproduce:") and a feature request.
import type { ServiceClient } from "./client";

export interface BugReport {
  summary: string;
  expected: string;
  steps: string;
}

export interface FeatureRequest {
  title: string;
  description: string;
}

export function bugReportBody({ summary, expected, steps }: BugReport): { title: string; description: string } {
  return { title: summary, description: `${expected}\n\nSteps to reproduce:\n${steps}` };
}

export async function sendBugReport(service: Pick<ServiceClient, "post">, report: BugReport): Promise<void> {
  await service.post("bug-report", { json: bugReportBody(report) });
}

export async function sendFeatureRequest(service: Pick<ServiceClient, "post">, request: FeatureRequest): Promise<void> {
  await service.post("feature-request", { json: { title: request.title, description: request.description } });
}
